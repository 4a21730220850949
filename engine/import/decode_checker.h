// The decode check of an import job: the job hands over each photo once its copy is verified,
// and a thread of the checker's own, at the lowest priority, decodes the copies one at a time
// while the job copies on (engine/image/decode_check.h says what is decoded). While the job
// still copies, the checker rests after each photo for as long as its decode took (the
// processor's caches, memory and the disk are shared even where a core is free), so the copy
// keeps its pace; from `finish` on it decodes without a pause. Each result is
// kept by the photo's digest in a record folder, so a photo imported again, wherever from, is
// not decoded again. Thread contract: `add` and `finish` are called by the job's thread; the
// checker's own thread touches only the queue and findings under its lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/image/decode_check.h"

namespace tavrin {

class DecodeChecker {
 public:
  struct Finding {
    std::string name;        // the photo's file name
    std::string sourcePath;  // on the card
    std::string copyPath;    // the verified copy that was decoded
    DecodeCheck check;
  };

  // `records` is the folder of the results kept by digest (made when first written).
  explicit DecodeChecker(std::string records);
  // Stops after the copy being decoded and waits for the thread.
  ~DecodeChecker();
  DecodeChecker(const DecodeChecker&) = delete;
  DecodeChecker& operator=(const DecodeChecker&) = delete;

  // Queues a verified copy; `sha256` is its content's digest. Starts the thread on first use.
  void add(const std::string& name, const std::string& sourcePath, const std::string& copyPath,
           const std::string& sha256);
  // Waits until every copy queued is checked, or `stopRequested` answers true (polled a few
  // times a second); `progress(checked, queued)` is called on the caller's thread as results
  // come in. The findings of the copies checked, in the order they were added.
  std::vector<Finding> finish(const std::function<bool()>& stopRequested,
                              const std::function<void(std::size_t, std::size_t)>& progress);

 private:
  struct Item {
    Finding finding;
    std::string sha256;
  };
  void work();

  const std::string records_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Item> queue_;         // guarded by lock_
  std::vector<Finding> findings_;  // guarded by lock_
  std::size_t added_ = 0;          // guarded by lock_
  bool copying_ = true;            // guarded by lock_: the job has not reached `finish` yet
  bool stopping_ = false;          // guarded by lock_
  std::thread thread_;
};

// The record folder of the decode check beside a verification cache.
std::string decodeRecordsFolder(const std::string& cacheStore);

}  // namespace tavrin
