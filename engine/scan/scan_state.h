// The state one folder scan or comparison at a time shares with the pollers: its progress and
// the stop request, under a lock of its own (held only for field reads and writes).
#pragma once

#include <functional>
#include <mutex>

#include "engine/records/records.h"

namespace tavrin {

class ScanState {
 public:
  // A copy of the progress.
  ScanProgress status() const;
  // Asks the running scan to stop; does nothing else and never fails.
  void cancel();
  bool cancelled() const;
  // Runs `change` with the lock held.
  void update(const std::function<void(ScanProgress&)>& change);

  // One scan or comparison holding the state: made on the caller's thread before the work
  // starts, it refuses while another one runs, resets the counts and the stop request, and
  // marks running; running ends with the object whatever the outcome, and the counts keep
  // their last values.
  class Run {
   public:
    // Throws Error::tavrin(busyMessage) when a scan or comparison is running.
    Run(ScanState& state, const char* busyMessage);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    ScanState& state_;
  };

 private:
  mutable std::mutex lock_;
  ScanProgress progress_;  // guarded by lock_
  bool stopped_ = false;   // guarded by lock_
};

}  // namespace tavrin
