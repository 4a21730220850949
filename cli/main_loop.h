// The driver's main thread: a queue of posted tasks and repeating timers, run by the thread
// that calls run(). Thread contract: post() from any thread; everything else on the thread
// that runs the loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace tavrin {

class MainLoop {
 public:
  using Clock = std::chrono::steady_clock;

  void post(std::function<void()> task);

  // Calls `tick` every `interval` until removeTimer(id); a tick may remove its own timer.
  int addTimer(std::chrono::milliseconds interval, std::function<void()> tick);
  void removeTimer(int id);

  // Runs tasks and timers until `done` holds. `done` is tested after every task and tick, and
  // at least every `recheck` when given (for conditions that change without a task).
  void runUntil(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> recheck = std::nullopt);

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    Clock::time_point next;
    std::function<void()> tick;
  };

  // Runs the ticks that are due; returns whether any ran.
  bool fireDueTimers();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  std::map<int, Timer> timers_;
  int nextTimer_ = 0;
};

}  // namespace tavrin
