/*
 * Wraps the POSIX calls for listing, testing and reading paths. The listing and the reader release
 * their handle on each way out and throw failures as Error, while the two path tests turn a failed
 * stat into false.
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

namespace tavrin {

std::vector<std::string> listFolder(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) throw Error::posix(errno);
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      // Saved first because closedir may change errno.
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error::posix(errno);
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw Error::posix(error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Checked after appending, so at most one buffer beyond the limit is held. A file of exactly
    // `maxBytes` is accepted.
    if (bytes.size() > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return bytes;
}

// The password database comes first; the USER variable is only the fallback.
std::string userName() {
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  if (const char* user = std::getenv("USER"); user != nullptr) return user;
  return "";
}

}  // namespace tavrin
