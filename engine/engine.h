// The catalog engine: one data folder (`store`), one verification cache (`cacheStore`), the
// scan state and the job state. Each feature adds its operations in its own source file.
// Thread contract: every public operation may be called from any thread; `lock` guards the
// progress fields and is held only for field reads and writes, never across file work.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/records.h"

namespace tavrin {

class Engine {
 public:
  // Absent folders take the defaults: `store` is $XDG_DATA_HOME/Tavrin, `cacheStore` is
  // store/verified-cache-v1. Creates `store` (failure ignored); the cache folder is made by
  // its first record.
  explicit Engine(std::optional<std::string> store = std::nullopt,
                  std::optional<std::string> cacheStore = std::nullopt);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& store() const { return store_; }
  const std::string& cacheStore() const { return cacheStore_; }

  // --- Streaming digest (digest.cc) ---

  // The SHA-256 digest text of the file, read once in 4 MiB chunks. With a phase, progress is
  // reported under it after every chunk; without one, no lock is taken and no progress moves.
  // Throws the file system's error when the file cannot be opened or read.
  std::string hash(const std::string& path, const std::optional<std::string>& phase);
  // Starts a progress step: phase text, 0 bytes of `total`, now.
  void activity(const std::string& phase, std::int64_t total);

  // A consistent copy of the job progress.
  Progress progressSnapshot() const;

 protected:
  // Sets the four progress fields of a step; call with `lock` held.
  void setPhaseLocked(const std::string& phase, std::int64_t bytes, std::int64_t total);

  const std::string store_;
  const std::string cacheStore_;

  mutable std::mutex lock;
  Progress progress;         // guarded by lock
  bool stopped = false;      // guarded by lock
  ScanProgress scanning;     // guarded by lock
  bool scanStopped = false;  // guarded by lock

  std::function<void(const Progress&)> onCompletion;

 public:
  // --- Number-list history (number_lists.cc) and archive index (archives.cc) ---
  // "number-history.json" and "archives.json" in `store`, read afresh by every call and
  // replaced atomically; each call holds `archiveLock` for its whole read, change and write.
  // A missing file reads as empty. A file that cannot be read or decoded fails every call with
  // that error and is never touched; a failed write leaves the previous file in place.
  // Texts compare under canonical equivalence; names are kept exactly as given.

  // The saved lists, newest first.
  std::vector<NumberList> numberHistory();
  // Saves the list at the top (keeping the id of an equal list already saved, dropping its
  // copies), at most 100 kept, and returns the new history. Refuses with
  // "名单需包含1～2000个有效编号" unless there are 1 to 2000 names, each well-formed UTF-8 of
  // 1 to 256 user-perceived characters; nothing is read or written then.
  std::vector<NumberList> saveNumberList(const std::vector<std::string>& names);
  // Drops every list with this id; writes the file also when nothing matched.
  void removeNumberList(const std::string& id);

  // The known photo library folders, most recently recorded first.
  std::vector<Archive> archives();
  // Records the folder at the top with its photo count and the current time, replacing any
  // entry of the same path text. Refuses an empty path with "请选择照片库".
  void saveArchive(const std::string& path, std::int64_t count);
  // Drops the entries of this path; writes the file also when nothing matched.
  void removeArchive(const std::string& path);

 protected:
  // Guards this engine's "number-history.json" and "archives.json". Recursive so that an
  // operation holding it can load the file through a helper that takes it again.
  std::recursive_mutex archiveLock;
};

// $XDG_DATA_HOME/Tavrin, or ~/.local/share/Tavrin.
std::string defaultStore();

}  // namespace tavrin
