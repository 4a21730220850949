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
};

// $XDG_DATA_HOME/Tavrin, or ~/.local/share/Tavrin.
std::string defaultStore();

}  // namespace tavrin
