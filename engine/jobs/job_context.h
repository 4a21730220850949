// A job body's handle on its runner's progress. Every write first checks that the job is still
// the runner's current one: a job that a stop gave up on (stuck in a read the device never
// answers) throws JobAbandoned at its next write and so never touches the next job's progress.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/records/records.h"

namespace tavrin {

class JobRunner;

// Thrown on the thread of a job a stop gave up on, at its next progress write; caught where the
// job's thread begins. Not an exception of the standard's, so no handler of those takes it.
struct JobAbandoned {};
// Thrown by a loop inside a photo that noticed a stop; the photo ends uncounted.
struct JobStopped {};

// The progress as a body sees it while the runner's lock is held.
class LockedProgress {
 public:
  Progress& progress;
  // Sets the four fields of a step (phase, bytes of total, now) and tells the runner's observer.
  void setPhase(const std::string& phase, std::int64_t bytes, std::int64_t total);
  bool stopRequested() const;

 private:
  friend class JobContext;
  friend class JobRunner;
  LockedProgress(Progress& progress, JobRunner& runner) : progress(progress), runner_(runner) {}
  JobRunner& runner_;
};

class JobContext {
 public:
  // Starts a progress step: phase text, 0 bytes of `total`, now.
  void activity(const std::string& phase, std::int64_t total) { setPhase(phase, 0, total); }
  void setPhase(const std::string& phase, std::int64_t bytes, std::int64_t total);
  // Runs `change` with the runner's lock held; never pass file work.
  void update(const std::function<void(LockedProgress&)>& change) const;
  void addError(const std::string& line) const;
  // True once a stop was asked for; always true for a job the runner gave up on.
  bool stopRequested() const;
  // Throws JobStopped when this running job was asked to stop; a context outside any job never
  // throws it.
  void leaveIfStopped() const;
  Progress snapshot() const;

 private:
  friend class JobRunner;
  // generation 0: outside any job; its writes go to whatever progress the runner holds.
  JobContext(JobRunner& runner, std::uint64_t generation) : runner_(&runner), generation_(generation) {}
  JobRunner* runner_;
  std::uint64_t generation_;
};

}  // namespace tavrin
