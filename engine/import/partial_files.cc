/*
 * Recognises, locks, finishes and clears partial files. The lock is the only thing shared between
 * a copy and a sweep: the copy takes it through holdPartialFile, and removeAbandonedPartialFiles
 * deletes a file only after taking that same lock itself. The name check comes first, so other
 * files in the folder are not even opened.
 */
#include "engine/import/partial_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "engine/base/error.h"
#include "engine/base/file_modes.h"
#include "engine/base/paths.h"

namespace tavrin {

bool isPartialFileName(std::string_view name) {
  constexpr std::string_view prefix = ".tavrin-", suffix = ".partial";
  // 8 + 36 + 8 = 52 characters. The exact length also makes the substr below cover the whole UUID.
  if (name.size() != prefix.size() + 36 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return false;
  const std::string_view uuid = name.substr(prefix.size(), 36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // Hyphens close the groups of 8, 4, 4 and 4 digits; the last 12 run to the end.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? uuid[i] != '-' : !std::isxdigit(static_cast<unsigned char>(uuid[i]))) return false;
  }
  return true;
}

int holdPartialFile(int fd) {
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (held < 0) return -1;
  // Does not wait: a lock held elsewhere gives -1 at once.
  if (::flock(held, LOCK_EX | LOCK_NB) != 0) {
    ::close(held);
    return -1;
  }
  return held;
}

void dateAndShare(int fd, const struct timespec& modified) {
  // The access time is left as it is.
  const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
  if (::futimens(fd, times) != 0) throw Error::posix(errno);
  if (::fchmod(fd, sharedFileMode()) != 0) throw Error::posix(errno);
}

void removeAbandonedPartialFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isPartialFileName(entry->d_name)) continue;
    const std::string path = joinPath(folder, entry->d_name);
    // A symbolic link is refused, and a FIFO with such a name cannot block the sweep.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {
    }, named{};
    // Held: a copy is writing it. The name must still be the file locked, not a newer one.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace tavrin
