#include "engine/base/move_without_replacing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/error.h"

namespace tavrin {

bool isOccupied(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return true;
  if (errno == ENOENT) return false;
  throw Error::posix(errno);
}

// rename(2) replaces its target; a photo must never be replaced, even by a writer that took
// the name after it was found free.
void moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw Error::posix(errno);
  // A file system without the flag: a hard link fails on a taken name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return;
  }
  if (errno == EEXIST) throw Error::posix(EEXIST);
  if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) throw Error::posix(errno);
  // Neither (some FUSE file systems): look, then rename; only a writer racing in between
  // these two calls can still be replaced.
  if (isOccupied(to)) throw Error::posix(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) throw Error::posix(errno);
}

}  // namespace tavrin
