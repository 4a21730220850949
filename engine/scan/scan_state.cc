/*
 * Guards one progress record and one stop flag with a mutex; a Run opens and closes the running
 * period, and polls, updates and cancels take the same lock in between.
 */
#include "engine/scan/scan_state.h"

#include "engine/base/error.h"

namespace tavrin {

ScanProgress ScanState::status() const {
  std::lock_guard<std::mutex> guard(lock_);
  return progress_;
}

void ScanState::cancel() {
  std::lock_guard<std::mutex> guard(lock_);
  stopped_ = true;
}

bool ScanState::cancelled() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopped_;
}

// `change` must not call back into this object, because the mutex is not recursive.
void ScanState::update(const std::function<void(ScanProgress&)>& change) {
  std::lock_guard<std::mutex> guard(lock_);
  change(progress_);
}

ScanState::Run::Run(ScanState& state, const char* busyMessage) : state_(state) {
  std::lock_guard<std::mutex> guard(state_.lock_);
  // Throwing before any write leaves the other run's progress intact, and ~Run is not called for
  // an object whose constructor threw.
  if (state_.progress_.running) throw Error::tavrin(busyMessage);
  state_.progress_ = ScanProgress{};
  state_.progress_.running = true;
  state_.stopped_ = false;
}

ScanState::Run::~Run() {
  std::lock_guard<std::mutex> guard(state_.lock_);
  state_.progress_.running = false;
}

}  // namespace tavrin
