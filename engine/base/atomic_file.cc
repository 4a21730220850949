#include "engine/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/error.h"
#include "engine/base/file_descriptor.h"
#include "engine/base/file_io.h"
#include "engine/base/paths.h"
#include "engine/base/uuid.h"

namespace tavrin {
void writeFileAtomically(const std::string& path, std::string_view bytes, Durability durability) {
  const std::string temporary = joinPath(parentPath(path), "." + lastComponent(path) + "." + randomUUID() + ".tmp");
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file.isOpen()) throw Error::posix(errno);
  try {
    writeAll(file.get(), bytes);
    if (durability == Durability::durable && ::fsync(file.get()) != 0) throw Error::posix(errno);
    if (!file.closeChecked()) throw Error::posix(errno);
  } catch (...) {
    file.reset();
    ::unlink(temporary.c_str());
    throw;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw Error::posix(error);
  }
  if (durability == Durability::durable) syncFolder(parentPath(path));
}

std::string readWholeFile(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.isOpen()) throw Error::posix(errno);
  return readFileBytes(file.get());
}

void createFolders(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return;
    throw Error::posix(ENOTDIR);
  }
  const std::string parent = parentPath(path);
  if (parent != path && parent != ".") createFolders(parent);
  if (::mkdir(path.c_str(), 0777) != 0) {  // less the umask, as `mkdir -p` makes it
    if (errno != EEXIST) throw Error::posix(errno);
    return;  // made meanwhile by another writer, who flushes it
  }
  // The new folder's entry reaches the device with its parent: a copy flushed into a folder
  // whose own name a power cut takes back is lost with it.
  syncFolder(parent);
}

void syncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error::posix(errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // EINVAL: a file system that cannot flush folders; there is nothing more to wait for.
  if (result != 0 && error != EINVAL) throw Error::posix(error);
}

}  // namespace tavrin
