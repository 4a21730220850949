// One thread per background command, so a scan that holds its thread for minutes never
// delays a status poll. Finished threads are joined as new ones start, and the destructor
// waits for those still running, so no command outlives the bridge's engine and settings.
// Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace tavrin {

class BackgroundThreads {
 public:
  BackgroundThreads() = default;
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;
  ~BackgroundThreads();

  // Runs `work` on a new thread. `work` must not throw.
  void start(std::function<void()> work);

 private:
  struct Entry {
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void joinFinishedLocked();

  std::mutex mutex_;
  std::list<Entry> threads_;  // guarded by mutex_
};

}  // namespace tavrin
