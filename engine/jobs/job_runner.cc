#include "engine/jobs/job_runner.h"

#include <chrono>
#include <exception>

#include "engine/base/atomic_file.h"
#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/uuid.h"
#include "engine/records/record_json.h"

namespace tavrin {
namespace {

// How long a stopped job's progress may stand still before the stop gives up on it: longer
// than any single step of a working device takes between two progress writes.
constexpr auto kStuckJobGrace = std::chrono::seconds(5);

std::string errorLine(const Error& error) { return error.message() + error.codeSuffix(); }

}  // namespace

void LockedProgress::setPhase(const std::string& phase, std::int64_t bytes, std::int64_t total) {
  progress.phase = phase;
  progress.phaseBytes = bytes;
  progress.phaseTotal = total;
  progress.lastActivity = secondsSince1970();
  if (runner_.phaseWritten_ && runner_.phaseWritten_(progress)) runner_.stopped_ = true;
}

bool LockedProgress::stopRequested() const { return runner_.stopped_; }

void JobContext::setPhase(const std::string& phase, std::int64_t bytes, std::int64_t total) {
  update([&](LockedProgress& locked) { locked.setPhase(phase, bytes, total); });
}

void JobContext::update(const std::function<void(LockedProgress&)>& change) const {
  std::lock_guard<std::mutex> guard(runner_->lock_);
  runner_->checkCurrentLocked(generation_);
  LockedProgress locked(runner_->progress_, *runner_);
  change(locked);
}

void JobContext::addError(const std::string& line) const {
  update([&](LockedProgress& locked) { locked.progress.errors.push_back(line); });
}

bool JobContext::stopRequested() const {
  std::lock_guard<std::mutex> guard(runner_->lock_);
  if (generation_ != 0 && generation_ != runner_->generation_) return true;
  return runner_->stopped_;
}

void JobContext::leaveIfStopped() const {
  std::lock_guard<std::mutex> guard(runner_->lock_);
  runner_->checkCurrentLocked(generation_);
  if (generation_ != 0 && runner_->stopped_ && runner_->progress_.running) throw JobStopped{};
}

Progress JobContext::snapshot() const { return runner_->status(); }

JobRunner::JobRunner(std::string store, std::function<bool(const Progress&)> phaseWritten)
    : store_(std::move(store)), phaseWritten_(std::move(phaseWritten)) {}

JobRunner::~JobRunner() {
  if (!thread_.joinable()) return;
  // The last owner may be the job itself, finishing its completion callback.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void JobRunner::checkCurrentLocked(std::uint64_t generation) const {
  if (generation != 0 && generation != generation_) throw JobAbandoned{};
}

Progress JobRunner::status() const {
  std::lock_guard<std::mutex> guard(lock_);
  return progress_;
}

void JobRunner::setOnCompletion(std::function<void(const Progress&)> callback) {
  std::lock_guard<std::mutex> guard(lock_);
  onCompletion_ = std::move(callback);
}

void JobRunner::start(const std::function<void(LockedProgress&)>& initial, JobBody body,
                      std::shared_ptr<void> keepAlive) {
  std::uint64_t generation;
  bool abandoned;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (progress_.running) throw Error::tavrin("已有复制任务，请等待完成");
    progress_ = Progress{};
    progress_.id = randomUUID();
    progress_.running = true;
    if (initial) {
      LockedProgress locked(progress_, *this);
      initial(locked);
    }
    stopped_ = false;
    finishing_ = false;
    generation = ++generation_;
    stoppedText_ = body.stoppedText;
    keepsLastJob_ = body.keepsLastJob;
    abandoned = std::exchange(threadAbandoned_, false);
  }
  // The previous job has ended (running is false); wait for its thread's last callback. A
  // thread a stop gave up on may never return: it holds what it needs and is let go.
  if (thread_.joinable()) {
    if (abandoned)
      thread_.detach();
    else
      thread_.join();
  }
  thread_ = std::thread(
      [this, keepAlive = std::move(keepAlive), generation, body = std::move(body)] { runOnThread(generation, body); });
}

void JobRunner::runOnThread(std::uint64_t generation, const JobBody& body) {
  JobContext context(*this, generation);
  try {
    try {
      body.run(context);
    } catch (const JobStopped&) {
      // Stopped inside a step; the job ends as stopped.
    } catch (const std::exception& error) {
      // Every expected failure is its body's own line; if one escapes, the job still ends
      // and says so.
      const Error* known = dynamic_cast<const Error*>(&error);
      context.addError(known ? errorLine(*known) : errorLine(Error::tavrin(error.what())));
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      checkCurrentLocked(generation);
      finishing_ = true;
      ending_.notify_all();
    }
    if (body.finish) body.finish(context);
    endJob(generation, body.stoppedText);
  } catch (const JobAbandoned&) {
    // A stop ended this job while it was stuck; its state belongs to others now.
  }
}

void JobRunner::endJob(std::uint64_t generation, const std::string& stoppedText) {
  Progress final;
  std::function<void(const Progress&)> callback;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (generation != generation_ || !progress_.running) return;
    progress_.running = false;
    progress_.cancelled = stopped_;
    progress_.current = stopped_ ? stoppedText : "完成";
    final = progress_;
    callback = onCompletion_;
    ending_.notify_all();
  }
  if (callback) callback(final);
}

void JobRunner::stop(std::shared_ptr<void> keepAlive) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    if (!progress_.running || finishing_ || watching_ || !keepAlive) return;
    watching_ = true;
  }
  std::thread([this, keepAlive = std::move(keepAlive)] { watchStoppedJob(); }).detach();
}

void JobRunner::watchStoppedJob() {
  std::unique_lock<std::mutex> held(lock_);
  const std::uint64_t watched = generation_;
  double seen = progress_.lastActivity;
  const auto ended = [&] { return generation_ != watched || !progress_.running || finishing_; };
  while (!ending_.wait_for(held, kStuckJobGrace, ended)) {
    if (progress_.lastActivity != seen) {
      seen = progress_.lastActivity;
      continue;
    }
    // Stuck in a call that does not return: end the job without its thread. A new generation
    // makes every later write of that thread throw JobAbandoned, its end report included.
    ++generation_;
    threadAbandoned_ = true;
    progress_.running = false;
    progress_.cancelled = true;
    progress_.current = stoppedText_;
    const Progress final = progress_;
    const auto callback = onCompletion_;
    const bool keepsLastJob = keepsLastJob_;
    watching_ = false;
    held.unlock();
    if (keepsLastJob) writeLastJob(final);
    if (callback) callback(final);
    return;
  }
  watching_ = false;
}

void JobRunner::writeLastJob(const Progress& final) const {
  try {
    writeFileAtomically(joinPath(store_, "last-job.json"), encodeText(final));
  } catch (const Error&) {
    // The job has ended; its summary file is a courtesy.
  }
}

}  // namespace tavrin
