// One folder scan or comparison holding the engine's shared scan state: made on the caller's
// thread before the scan starts, it refuses while another scan runs, resets the counts and the
// stop request, and marks running; running ends with the object whatever the outcome, and the
// counts keep their last values. Private to the engine's scan and comparison.
#pragma once

#include <mutex>

#include "engine/base/error.h"
#include "engine/engine.h"

namespace tavrin {

class Engine::ScanRun {
 public:
  // Throws Error::tavrin(busyMessage) when a scan or comparison is running.
  ScanRun(Engine& engine, const char* busyMessage) : engine_(engine) {
    std::lock_guard<std::mutex> guard(engine_.lock);
    if (engine_.scanning.running) throw Error::tavrin(busyMessage);
    engine_.scanning = ScanProgress{};
    engine_.scanning.running = true;
    engine_.scanStopped = false;
  }
  ~ScanRun() {
    std::lock_guard<std::mutex> guard(engine_.lock);
    engine_.scanning.running = false;
  }
  ScanRun(const ScanRun&) = delete;
  ScanRun& operator=(const ScanRun&) = delete;

 private:
  Engine& engine_;
};

}  // namespace tavrin
