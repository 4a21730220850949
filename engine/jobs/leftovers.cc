/*
 * Clears what ended work left on disk, keeping anything that shows signs of a live owner. For a
 * task folder the sign is a flock on its marker file: holdTaskFolder takes it shared, and the
 * sweep probes it by trying for an exclusive one. Temporary files carry no lock, so their name
 * pattern and age decide. A folder that cannot be opened lists as empty, and the sweep moves on.
 */
#include "engine/jobs/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "engine/base/paths.h"

namespace tavrin {
namespace {

constexpr const char* kInUseFile = ".in-use";
// A write or a new worker folder younger than this may belong to a process at work now.
constexpr std::time_t kQuietSeconds = 120;

// The comparison is strict: an entry changed exactly 120 seconds ago still counts as fresh, as
// does one dated in the future.
bool isQuiet(const struct stat& status) { return status.st_mtim.tv_sec + kQuietSeconds < std::time(nullptr); }

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The temporary name writeFileAtomically uses: "." + name + "." + UUID + ".tmp".
bool isTemporaryName(const std::string& name) {
  static const std::regex pattern(
      R"(^\..+\.[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\.tmp$)");
  return std::regex_match(name, pattern);
}

// Nobody holds the folder: its lock can be taken, or it has none and is not new.
bool abandoned(const std::string& folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  // Opened without O_CREAT, so probing never makes a marker. With none to open, age decides, which
  // spares a worker that has made its folder but not yet its lock.
  const int fd = ::open(joinPath(folder, kInUseFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return isQuiet(status);
  // LOCK_NB makes a held lock fail at once instead of waiting for its worker to end.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

}  // namespace

FileDescriptor holdTaskFolder(const std::string& folder) {
  FileDescriptor lock(::open(joinPath(folder, kInUseFile).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
  // Shared holders can coexist, and any one of them defeats the exclusive probe in abandoned().
  if (lock.isOpen() && ::flock(lock.get(), LOCK_SH | LOCK_NB) != 0) lock.reset();
  return lock;
}

void removeAbandonedTemporaries(const std::string& folder, const std::string& of) {
  for (const std::string& name : entriesOf(folder)) {
    if (!isTemporaryName(name) || (!of.empty() && !name.starts_with("." + of + "."))) continue;
    const std::string path = joinPath(folder, name);
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && isQuiet(status)) ::unlink(path.c_str());
  }
}

void removeLeftovers(const std::string& store) {
  removeAbandonedTemporaries(store);
  const std::string tasks = joinPath(store, "tasks");
  for (const std::string& name : entriesOf(tasks)) {
    const std::string folder = joinPath(tasks, name);
    if (!abandoned(folder)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

void removeAbandonedRecordTemporariesLater(const std::string& cacheStore) {
  // The path is captured by value because the detached thread outlives this call.
  std::thread([cacheStore] {
    for (const std::string& name : entriesOf(cacheStore)) {
      const std::string folder = joinPath(cacheStore, name);
      struct stat status {};
      if (::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) removeAbandonedTemporaries(folder);
    }
  }).detach();
}

}  // namespace tavrin
