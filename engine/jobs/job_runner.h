// One job at a time on a thread of its own: the import and the folder verification are bodies
// it runs. It owns the job's thread, its lock, its `Progress`, the stop request, the watchdog
// that ends a stopped job stuck in a call that never returns, and the completion callback, and
// reports each job's end exactly once, whatever the order of stop, watchdog and return.
// Thread contract: every operation may be called from any thread; the lock is held only for
// field reads and writes, never across file work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/jobs/job_context.h"
#include "engine/records/records.h"

namespace tavrin {

struct JobBody {
  // The work. A stop's watchdog watches it: progress standing still for a few seconds after a
  // stop ends the job without it.
  std::function<void(JobContext&)> run;
  // The final pass (bookkeeping), not watched; may be empty.
  std::function<void(JobContext&)> finish;
  // `current` of a stopped job.
  std::string stoppedText;
  // A job the watchdog ends still leaves its summary in "last-job.json".
  bool keepsLastJob = false;
};

class JobRunner {
 public:
  // `store` holds "last-job.json". `phaseWritten` (a test seam, may be empty) is called with
  // the lock held after every step write; true asks the running job to stop.
  JobRunner(std::string store, std::function<bool(const Progress&)> phaseWritten);
  // Waits for the job still running, unless called from the job itself.
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Refuses with "已有复制任务，请等待完成" while a job runs; else gives the job a fresh
  // progress (an id, running), lets `initial` fill it in and runs the body on a thread of its
  // own, which holds `keepAlive` until it ends.
  void start(const std::function<void(LockedProgress&)>& initial, JobBody body, std::shared_ptr<void> keepAlive);
  // A copy of the current progress.
  Progress status() const;
  // The job stops at its body's next check. When its progress then stands still for a few
  // seconds it is ended without its thread (which `keepAlive` keeps alive).
  void stop(std::shared_ptr<void> keepAlive);
  // Called once at the very end of every job, on the job's thread (or the watchdog's).
  void setOnCompletion(std::function<void(const Progress&)> callback);
  // For work outside any job: progress writes land in the runner's progress, a stop asked for
  // is seen, nothing is abandoned.
  JobContext outsideJob() { return JobContext(*this, 0); }

 private:
  friend class JobContext;
  friend class LockedProgress;

  void runOnThread(std::uint64_t generation, const JobBody& body);
  // Ends the job of `generation` with its final progress, unless it was ended already.
  void endJob(std::uint64_t generation, const std::string& stoppedText);
  void watchStoppedJob();
  void writeLastJob(const Progress& final) const;
  // Call with `lock_` held: throws JobAbandoned for a job that is no longer the current one.
  void checkCurrentLocked(std::uint64_t generation) const;

  const std::string store_;
  const std::function<bool(const Progress&)> phaseWritten_;

  mutable std::mutex lock_;
  Progress progress_;                                  // guarded by lock_
  bool stopped_ = false;                               // guarded by lock_
  std::uint64_t generation_ = 0;                       // guarded by lock_: the current job, 0 before any
  bool finishing_ = false;                             // guarded by lock_: the job is in its final pass
  bool watching_ = false;                              // guarded by lock_
  bool threadAbandoned_ = false;                       // guarded by lock_: jobThread_ was given up on
  std::string stoppedText_;                            // guarded by lock_
  bool keepsLastJob_ = false;                          // guarded by lock_
  std::function<void(const Progress&)> onCompletion_;  // guarded by lock_
  std::condition_variable ending_;                     // with lock_: the job ended or reached its final pass
  std::thread thread_;
};

}  // namespace tavrin
