// Verified copies made durable together. A photo's verified partial files wait here while the
// next photos are copied; a thread of the batch's own settles whatever waits: it flushes those
// files side by side (so the device flushes once for many), then moves each to its final name,
// flushes each folder that got a name once, and only then writes their records and hands the
// outcomes on. So a final name never names bytes that are not yet durable, and a record (or a
// manifest line made from an outcome) never names a copy whose name is not yet durable.
// `add`, `finish` and `discard` are called from one job's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/error.h"
#include "engine/import/copy_stream.h"
#include "engine/jobs/job_context.h"
#include "engine/records/file_stamp.h"
#include "engine/records/records.h"

namespace tavrin {

// Where a photo's copy is and the SHA-256 of its bytes, for the checksum manifest. With
// `imageOnly` the copy matched by its image data alone: its bytes are not the card's, and it
// must not be listed or recorded as the card's file.
struct PlacedCopy {
  std::string path;
  std::string sha256;
  bool imageOnly = false;
};

// One destination of a photo's copy: the import root and the folder name below it.
struct CopyDestination {
  std::string root;
  std::optional<std::string> folderName;
};

// How a photo's copy into one destination came out.
struct CopyOutcome {
  bool wrote = false;            // a file was written; false: an identical copy was already there
  PlacedCopy placed;             // where the photo's copy is and its digest; empty when none can be named
  std::optional<Error> failure;  // this destination failed and holds nothing of this copy
  // Verified and handed to a `DurableBatch`: the outcome comes from its `settle`.
  bool pending = false;
};

// A verified partial file waiting for its flush, its name and its record. The batch owns its
// two descriptors (the partial file's, and the one holding its lock) from `add` on.
struct PendingCopy {
  std::size_t tag = 0;          // the caller's, handed back with the outcome
  std::size_t destination = 0;  // which destination of the photo's copy
  Photo photo;
  CopyDestination into;
  std::string folder;  // the destination folder, which holds the partial file
  std::string partial;
  int partialFd = -1;
  int lockFd = -1;
  std::string recordFile;
  std::string rootRecordFile;            // the photo's copy anywhere under the root
  bool matchImageData = true;            // a same-name file may count by its image data
  std::optional<FileStamp> sourceStamp;  // the source's before it was read
  std::string sha256;
  std::int64_t bytes = 0;
  // While its last chunks are still read back: the photo's stream (its destinations share it)
  // and this copy's place in it. The batch waits for it, fails the copy unless every byte
  // matched, and only then dates it (`sourceModified`) and flushes it.
  std::shared_ptr<CopyStream> stream;
  std::size_t streamTarget = 0;
  struct timespec sourceModified {};
};

struct SettledCopy {
  std::size_t tag = 0;
  std::size_t destination = 0;
  CopyOutcome outcome;
};

// Makes the copies durable under their final names (or fails each, removing its partial file)
// and returns their outcomes in the order given. Never throws Error: each copy's failure is its
// outcome; a stop of the job does not cut it short.
std::vector<SettledCopy> settleCopies(std::vector<PendingCopy> copies, JobContext& job);

class DurableBatch {
 public:
  // At most this many copies wait; `add` waits for the batch's thread beyond it.
  static constexpr std::size_t kMostWaiting = 48;

  using Settled = std::function<void(const SettledCopy&)>;
  // `settled` is called on the batch's thread for each copy, in the order added;
  // `whileWaiting` on the job's thread while a copy waits for a slow source (`sourceIsSlow`).
  explicit DurableBatch(Settled settled, std::function<void()> whileWaiting = {});
  // Discards what still waits (see `discard`).
  ~DurableBatch();
  DurableBatch(const DurableBatch&) = delete;
  DurableBatch& operator=(const DurableBatch&) = delete;

  // Hands a verified copy to the batch's thread; `job` must stay valid until `finish` or
  // `discard` returns.
  void add(PendingCopy copy, JobContext& job);
  // Waits until every copy added was settled and its outcome handed on.
  void finish();
  // A copy of the job waits for its source: the job may take in what was settled meanwhile.
  void sourceIsSlow() {
    if (whileWaiting_) whileWaiting_();
  }
  // Lets the settling under way end, removes the partial files of the copies still waiting and
  // stops the thread (a job that was given up on). Afterwards the batch takes nothing more.
  void discard();

 private:
  void settleLoop();

  const Settled settled_;
  const std::function<void()> whileWaiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PendingCopy> waiting_;  // guarded by mutex_
  JobContext* job_ = nullptr;         // guarded by mutex_
  bool busy_ = false;                 // guarded by mutex_: the thread settles copies
  bool stopping_ = false;             // guarded by mutex_
  std::thread thread_;                // started by the first `add`
};

}  // namespace tavrin
