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
#include <string_view>

#include "engine/file_stamp.h"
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

  // --- Destination naming (destination_naming.cc) and verified copy (verified_copy.cc) ---

  // Told where a file identical to the photo was found, with its stamp taken before hashing.
  using DuplicateFound = std::function<void(const std::string& path, const std::optional<FileStamp>& stamp)>;

  // Where the photo with content `digest` must be written under `root`: its own name in its
  // destination folder when free, else a free name in that folder's "同名文件" sub-folder.
  // Absent when a file with the same content is already at one of the places the photo could
  // have been stored (then `duplicate`, when given, is told which). With
  // `allowJPEGMetadataMatch`, a JPG also matches a file whose image data alone is the same.
  // Creates the folders it needs; throws Error (file system errors; "校验期间…" when a
  // compared file changes while it is read).
  std::optional<std::string> target(const Photo& photo, const std::string& root, const std::string& digest,
                                    const std::optional<std::string>& folderName, const DuplicateFound& duplicate,
                                    bool allowJPEGMetadataMatch);

  // Copies the photo into its destination folder under `root` through a hidden partial file
  // that is flushed to the device, verified by SHA-256 from disk and only then moved to the
  // name `target` chose; records the copy so that the next import of the unchanged file reads
  // no data. True when a file was written, false when an identical copy already exists.
  // Throws Error; the source is never changed and no partial file is left behind.
  bool copy(const Photo& photo, const std::string& root, const std::optional<std::string>& folderName);

  // Writes JPG bytes made for `photo` directly into `root`, verified the same way. True when a
  // file was written, false when an identical file is already there. Throws Error.
  bool writeJPEG(std::string_view data, const Photo& photo, const std::string& root);

  // Test seam for faults a real disk shows only by accident (a byte changed between writing
  // and verifying, a source changed during the copy): called by `copy` after the partial file
  // is written and closed, with the source and partial paths. Empty outside tests.
  std::function<void(const std::string& source, const std::string& partial)> afterPartialWritten;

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
