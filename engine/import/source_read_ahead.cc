/*
 * Passes paths from the copying thread to a detached hint thread through a single slot. ask fills
 * the slot and wakes the thread; hintLoop empties it and does the slow work unlocked. Both sides
 * own the state jointly, so it lasts until the later of them ends.
 */
#include "engine/import/source_read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/base/io_hints.h"
#include "engine/import/copy_stream.h"

namespace tavrin {

struct SourceReadAhead::State {
  std::mutex mutex;
  std::condition_variable asked;
  std::optional<std::string> next;  // guarded by mutex
  bool stopping = false;            // guarded by mutex
  bool started = false;             // guarded by mutex
};

SourceReadAhead::SourceReadAhead() : state_(std::make_shared<State>()) {}

SourceReadAhead::~SourceReadAhead() {
  {
    // Set under the mutex, or the thread could miss it between testing the condition and going to
    // sleep.
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->stopping = true;
  }
  state_->asked.notify_all();
}

void SourceReadAhead::ask(std::string path) {
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->next = std::move(path);
    // The thread starts with the first path, and only once.
    if (!state_->started) {
      state_->started = true;
      std::thread([state = state_] { hintLoop(state); }).detach();
    }
  }
  state_->asked.notify_all();
}

void SourceReadAhead::hintLoop(const std::shared_ptr<State>& state) {
  std::unique_lock<std::mutex> guard(state->mutex);
  while (true) {
    state->asked.wait(guard, [&] { return state->stopping || state->next; });
    // Stopping wins over a path still in the slot.
    if (state->stopping) return;
    const std::string path = std::move(*state->next);
    // A moved-from optional still holds a value; without the reset the loop would take it again.
    state->next.reset();
    // Opening may hang on a bad card, and ask and the destructor need this mutex.
    guard.unlock();
    // What the copy reads through the cache: the rest it reads past it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      readAhead(fd, 0, CopyStream::kDirectReadsFrom);
      ::close(fd);
    }
    guard.lock();
  }
}

}  // namespace tavrin
