// The verified copy: a photo reaches its final name only after its bytes on the device were
// read back and matched the SHA-256 of the bytes read from the source, and never over an
// existing file. Progress and stops go through the `JobContext` each call is given.
// Thread-safe; one job's copies run one after another.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/base/folder_handles.h"
#include "engine/jobs/job_context.h"
#include "engine/records/records.h"

namespace tavrin {

// Thrown by `VerifiedCopy::copy` when its job was asked to stop between two chunks of a photo:
// the partial file is gone and the job ends without counting the photo. Never reaches a user:
// only the job loop sees it.
struct CopyStopped {};

// Where a photo's copy is and the SHA-256 of its bytes, for the checksum manifest. With
// `imageOnly` the copy matched by its image data alone: its bytes are not the card's, and it
// must not be listed or recorded as the card's file.
struct PlacedCopy {
  std::string path;
  std::string sha256;
  bool imageOnly = false;
};

class VerifiedCopy {
 public:
  // `afterPartialWritten` is a test seam (see EngineHooks); may be empty.
  VerifiedCopy(std::string cacheStore,
               std::function<void(const std::string& source, const std::string& partial)> afterPartialWritten);

  // A new job begins: with `verifySource` each source is read again from the device after its
  // copy was verified; without `matchImageData` a JPG is present only as a byte-identical
  // copy (the card's own bytes go beside an edited one); folders rid of partial files are
  // forgotten.
  void beginJob(bool verifySource, bool matchImageData = true);

  // Copies the photo into its destination folder under `root` through a hidden partial file
  // that is flushed to the device, verified by SHA-256 from disk and only then moved to the
  // name `chooseTarget` chose; records the copy so that the next import of the unchanged file
  // reads no data. True when a file was written, false when an identical copy already exists.
  // Throws Error; the source is never changed and no partial file is left behind. A stop of
  // `job` ends a copy between two 4 MiB chunks with CopyStopped. With `placed`, also says
  // where the photo's copy is and the SHA-256 of its bytes: a copy recorded before digests were
  // kept is then hashed once and its record completed; `placed` stays empty when no copy can
  // be named. `folders`: the handles a job keeps of the folders it reads, for its quick skips.
  bool copy(const Photo& photo, const std::string& root, const std::optional<std::string>& folderName,
            PlacedCopy* placed, FolderHandles* folders, JobContext& job);

  // Writes JPG bytes made for `photo` directly into `root`, verified the same way. True when a
  // file was written, false when an identical file is already there. Throws Error.
  bool writeJPEG(std::string_view data, const Photo& photo, const std::string& root, JobContext& job);

 private:
  // Rids the folder of partial files no copy holds, once per job; false when it was visited.
  bool visited(const std::string& folder);
  void clearOnFirstVisit(const std::string& folder);

  const std::string cacheStore_;
  const std::function<void(const std::string&, const std::string&)> afterPartialWritten_;
  std::mutex lock_;
  bool verifySource_ = false;              // guarded by lock_
  bool matchImageData_ = true;             // guarded by lock_
  std::set<std::string> partialsCleared_;  // guarded by lock_
};

}  // namespace tavrin
