// The verified copy: a photo reaches its final name only after its bytes were written to the
// device, read back from it and found equal, byte for byte, to the bytes read from the source
// (whose SHA-256 the records and manifests keep), flushed, and never over an existing file. One
// read of the source feeds every destination of a copy; each destination fails on its own.
// Progress and stops go through the `JobContext` each call is given.
// Thread-safe; one job's copies run one after another (the read-back of one may still run, in
// the job's `DurableBatch`, while the next is read).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/folder_handles.h"
#include "engine/import/copy_stream.h"
#include "engine/import/durable_batch.h"
#include "engine/jobs/job_context.h"
#include "engine/records/records.h"

namespace tavrin {

// Thrown by `VerifiedCopy::copy` when its job was asked to stop between two chunks of a photo:
// the partial file is gone and the job ends without counting the photo. Never reaches a user:
// only the job loop sees it.
struct CopyStopped {};

class VerifiedCopy {
 public:
  // `afterPartialWritten` is a test seam (see EngineHooks); may be empty.
  VerifiedCopy(std::string cacheStore,
               std::function<void(const std::string& source, const std::string& partial)> afterPartialWritten);

  // A new job begins: with `verifySource` each source is read again from the device after its
  // copy was verified; without `matchImageData` a JPG is present only as a byte-identical
  // copy (the card's own bytes go beside an edited one); with `anywhereInRoot` (an import) a
  // photo verified under any path of its root is present, whatever path it is planned at;
  // folders rid of partial files are forgotten.
  void beginJob(bool verifySource, bool matchImageData = true, bool anywhereInRoot = false);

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

  // The same into several destinations at once, from one read of the source: each destination
  // is skipped, recognised or written, read back from its own device and compared on its own,
  // and its outcome (in the order given) says how it ended; a failure of one leaves the others
  // be. A source that cannot be read, or changes, fails every destination that needed its
  // bytes. Throws CopyStopped on a stop (no destination keeps a partial file), and Error only
  // for what no destination can be spared (a photo field the system cannot take).
  // With `batch`, a verified copy waits there to be made durable with others (its outcome is
  // `pending` and comes, with `tag`, from the batch's `settle`); without, before this returns.
  std::vector<CopyOutcome> copy(const Photo& photo, const std::vector<CopyDestination>& destinations,
                                FolderHandles* folders, JobContext& job, DurableBatch* batch = nullptr,
                                std::size_t tag = 0);

  // Writes JPG bytes made for `photo` directly into `root`, verified the same way. True when a
  // file was written, false when an identical file is already there. Throws Error.
  bool writeJPEG(std::string_view data, const Photo& photo, const std::string& root, JobContext& job);

 private:
  struct Leg;
  std::vector<CopyOutcome> copyInto(const Photo& photo, const std::vector<CopyDestination>& destinations, bool placing,
                                    FolderHandles* folders, JobContext& job, DurableBatch* batch, std::size_t tag);
  // Quick skip, older location, a copy already under the name: true when the leg is settled
  // without writing. Throws Error.
  bool settledWithoutWriting(Leg& leg, const Photo& photo, bool placing, FolderHandles* folders, JobContext& job,
                             std::optional<std::string>& sourceDigest);

  bool matchImageData();
  // Rids the folder of partial files no copy holds, once per job; false when it was visited.
  bool visited(const std::string& folder);
  void clearOnFirstVisit(const std::string& folder);

  const std::string cacheStore_;
  const std::function<void(const std::string&, const std::string&)> afterPartialWritten_;
  std::mutex lock_;
  bool verifySource_ = false;              // guarded by lock_
  bool matchImageData_ = true;             // guarded by lock_
  bool anywhereInRoot_ = false;            // guarded by lock_
  std::set<std::string> partialsCleared_;  // guarded by lock_
  // The chunk buffers of this engine's streams, together: a photo's read-back that runs on
  // while the next photo is read shares them with it.
  ChunkBudget streamBudget_{CopyStream::kChunksInFlight + 1};
};

}  // namespace tavrin
