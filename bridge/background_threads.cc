/*
 * Each thread raises its entry's finished flag as its last step, so start can join the flagged
 * ones with hardly any wait.
 */
#include "bridge/background_threads.h"

namespace tavrin {

BackgroundThreads::~BackgroundThreads() {
  std::list<Entry> running;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Splicing relinks the list nodes without moving the entries, so the reference each running
    // thread holds to its own stays valid.
    running.splice(running.end(), threads_);
  }
  for (Entry& entry : running) entry.thread.join();
}

void BackgroundThreads::start(std::function<void()> work) {
  std::lock_guard<std::mutex> guard(mutex_);
  joinFinishedLocked();
  Entry& entry = threads_.emplace_back();
  entry.thread = std::thread([&entry, work = std::move(work)] {
    work();
    entry.finished.store(true, std::memory_order_release);
  });
}

void BackgroundThreads::joinFinishedLocked() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->finished.load(std::memory_order_acquire)) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tavrin
