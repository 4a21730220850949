/*
 * Wraps the POSIX calls behind the bridge's folder listings, path checks and small file reads.
 * Listing and reading throw the errno as an Error, while the two path checks turn any failure into
 * false.
 */
#include "bridge/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "engine/base/error.h"
#include "engine/base/file_descriptor.h"
#include "engine/base/file_io.h"

namespace tavrin {

std::vector<std::string> listFolder(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) throw Error::posix(errno);
  std::vector<std::string> names;
  while (true) {
    // A null from readdir means either the end or a failure, and only errno tells them apart, so
    // it must be zero before each call.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      // Saved first because closedir may overwrite errno.
      const int error = errno;
      ::closedir(folder);
      if (error != 0) throw Error::posix(error);
      return names;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
}

bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::optional<std::string> readFileUpTo(const std::string& path, std::size_t maxBytes) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.isOpen()) throw Error::posix(errno);
  bool truncated = false;
  std::string bytes = readFileBytes(file.get(), maxBytes, &truncated);
  if (truncated) return std::nullopt;
  return bytes;
}

std::string userName() {
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  // Reached when the user id has no account entry, so the environment is only the second choice.
  if (const char* user = std::getenv("USER"); user != nullptr) return user;
  return "";
}

}  // namespace tavrin
