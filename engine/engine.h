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

  // --- Folder scan (scan.cc) ---

  // Polled before every entry and photo; true stops the scan.
  using ScanCancelled = std::function<bool()>;
  // Receives the number of photos found (in the walk) or read (in the metadata phase) and the
  // current photo's name.
  using ScanUpdate = std::function<void(std::int64_t count, const std::string& name)>;

  // The scan behind the commands: one scan or comparison at a time, `scanning` kept current,
  // `cancelScan` honoured. Throws Error "已有扫描任务，请先取消或等待完成" when one is already
  // running (that one is not disturbed), and whatever `scan` throws.
  std::vector<Photo> scanForUI(const std::vector<std::string>& roots, bool metadata, bool tags);

  // The RAW and JPG photos in the roots (folders walked, or single files), each listed once,
  // sorted by path in Finder-style order. With `metadata`, each photo's date and camera (and
  // with `tags` its rating, label and tag status) are read on two worker threads. Throws Error:
  // the file system's error for a root or a photo that cannot be examined, or for the first
  // folder inside a tree that cannot be read; "无法读取文件夹：" + root for a folder root that
  // cannot be opened; "扫描已取消，保留原来的选择" when cancelled. Touches no engine state.
  std::vector<Photo> scan(const std::vector<std::string>& roots, bool metadata, bool tags,
                          const ScanCancelled& cancelled, const ScanUpdate& update);

  // A copy of `scanning`.
  ScanProgress scanStatus() const;
  // Asks the running scan to stop; does nothing else and never fails.
  void cancelScan();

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
};

// $XDG_DATA_HOME/Tavrin, or ~/.local/share/Tavrin.
std::string defaultStore();

}  // namespace tavrin
