/*
 * Admits copy and verification jobs, runs each in its own worker engine, and keeps a short history
 * of them by id. The two start methods hold the re-entrant lock from counting the running jobs
 * until the new one is registered, so two callers cannot both take the last free slot. A worker's
 * end comes back through Relay on the thread that ended the job, under Relay's own stateLock, so
 * merging archives does not wait for a long planning pass that holds the manager's lock.
 * Destroying the manager closes the relay first, and the catalog must live until then.
 */
#include "engine/jobs/copy_tasks.h"

#include <condition_variable>

#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/uuid.h"
#include "engine/jobs/leftovers.h"

namespace tavrin {

// What a finishing job reaches back to. Jobs hold it weakly, so a manager that is gone is
// simply not told.
struct CopyTasks::Relay {
  explicit Relay(Engine& catalog) : catalog(catalog) {}

  void jobEnded(const std::weak_ptr<Engine>& weakWorker, const Progress& final) {
    {
      // Checking closed and counting the report happen under one hold of the lock. Either close()
      // sees this report and waits for it, or the report sees closed and leaves before it touches
      // the catalog.
      std::lock_guard<std::mutex> guard(stateLock);
      if (closed) return;
      ++inFlight;
    }
    mergeArchives(weakWorker);
    std::function<void(const Progress&)> callback;
    {
      std::lock_guard<std::mutex> guard(stateLock);
      callback = onCompletion;
    }
    // Runs without stateLock, so the callback may replace itself through setOnCompletion. It must
    // not destroy the manager: close() would wait for the very report it is running in.
    if (callback) callback(final);
    std::lock_guard<std::mutex> guard(stateLock);
    --inFlight;
    idle.notify_all();
  }

  void mergeArchives(const std::weak_ptr<Engine>& weakWorker) {
    std::vector<Archive> entries;
    // If the worker is already gone there is nothing to merge, but the completion callback still
    // runs.
    if (auto worker = weakWorker.lock()) {
      try {
        entries = worker->archives();
      } catch (const Error&) {
        entries.clear();
      }
    }
    for (const Archive& entry : entries) {
      try {
        catalog.saveArchive(entry.path, entry.count);
      } catch (const Error&) {
        // The worker's own file still has the entry; the catalog only misses it.
      }
    }
  }

  // From now on jobs that end are not reported; waits for reports under way, which still
  // reach the catalog.
  void close() {
    std::unique_lock<std::mutex> guard(stateLock);
    closed = true;
    // Releases stateLock while waiting, which lets reports under way take it to count themselves
    // out.
    idle.wait(guard, [this] { return inFlight == 0; });
  }

  Engine& catalog;
  std::mutex stateLock;
  std::condition_variable idle;
  bool closed = false;                                // guarded by stateLock
  int inFlight = 0;                                   // guarded by stateLock
  std::function<void(const Progress&)> onCompletion;  // guarded by stateLock
};

namespace {

constexpr std::size_t kKnownJobs = 20;

bool overlapsAny(const std::string& path, const std::vector<std::string>& others) {
  for (const std::string& other : others)
    if (overlaps(path, other)) return true;
  return false;
}

// The folders a job writes (an import) or reads (a verification), resolved.
std::vector<std::string> rootsOf(const Progress& job) {
  std::vector<std::string> roots;
  // When destinations is set it replaces the single destination; a backup folder is added in
  // either case.
  if (job.destinations) {
    for (const std::string& path : *job.destinations) roots.push_back(resolvedPath(path));
  } else {
    roots.push_back(resolvedPath(job.destination));
  }
  if (job.backup) roots.push_back(resolvedPath(job.backup->destination));
  return roots;
}

}  // namespace

CopyTasks::CopyTasks(Engine& catalog) : catalog(catalog), relay_(std::make_shared<Relay>(catalog)) {}

// A job ending later finds the weak relay expired. One that had just locked it either sees closed
// or was counted and is waited for.
CopyTasks::~CopyTasks() { relay_->close(); }

void CopyTasks::setOnCompletion(std::function<void(const Progress&)> callback) {
  std::lock_guard<std::mutex> guard(relay_->stateLock);
  relay_->onCompletion = std::move(callback);
}

// Takes the lock again when start or startVerification calls it with the lock held, which is why
// the mutex is recursive.
std::vector<Progress> CopyTasks::statuses() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  std::vector<Progress> result;
  for (const std::string& id : order)
    if (auto worker = workers.find(id); worker != workers.end()) result.push_back(worker->second->status());
  return result;
}

bool CopyTasks::running() {
  for (const Progress& progress : statuses())
    if (progress.running) return true;
  return false;
}

// An unknown or pruned id is treated like no id and answers with the newest job, so a caller that
// needs one particular job must compare the returned id.
Progress CopyTasks::status(const std::optional<std::string>& id) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (id)
    if (auto worker = workers.find(*id); worker != workers.end()) return worker->second->status();
  if (!order.empty())
    if (auto newest = workers.find(order.back()); newest != workers.end()) return newest->second->status();
  return catalog.status();
}

void CopyTasks::stop(const std::optional<std::string>& id) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  // Unlike status, an unknown id does not fall back to the newest job here, so a stale id cannot
  // stop someone else's copy.
  const std::optional<std::string> target = id ? id : (order.empty() ? std::nullopt : std::optional(order.back()));
  if (!target) return;
  if (auto worker = workers.find(*target); worker != workers.end()) worker->second->stop();
}

Progress CopyTasks::start(const ImportRequest& request, std::optional<CheckedPhotos> given) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  std::vector<Progress> active;
  for (const Progress& progress : statuses())
    if (progress.running) active.push_back(progress);
  // With one job running the list has size 1 and the new job may go on to the overlap check; with
  // two it is refused before any photo is opened.
  if (active.size() > 1) throw Error::tavrin("已有两个复制任务，请等待其中一个完成");

  std::vector<std::string> newRoots;
  for (const auto& [key, destination] : request.importDestinations) newRoots.push_back(resolvedPath(destination.path));
  // The single destination counts only when no per-source destinations are given; the backup
  // folder is checked in both cases.
  if (request.importDestinations.empty()) newRoots.push_back(resolvedPath(request.destination));
  if (request.backupDestination) newRoots.push_back(resolvedPath(*request.backupDestination));
  // The planning's check that each photo can be read comes with its resolution: one open of
  // each photo answers both.
  CheckedPhotos checked = given ? std::move(*given) : checkPhotos(request.photos);
  const std::vector<std::string>& newPhotos = checked.resolved;

  for (const Progress& job : active) {
    const std::vector<std::string> jobRoots = rootsOf(job);
    // Empty for a verification, whose folder is found through rootsOf instead.
    const std::vector<std::string>& jobInputs = inputs[job.id];
    // New folders must stay clear of what the running job writes and reads; new photos only of its
    // folders. Two imports may therefore read the same card at once, as long as they write to
    // separate places.
    bool clash = false;
    for (const std::string& root : newRoots)
      clash = clash || overlapsAny(root, jobRoots) || overlapsAny(root, jobInputs);
    for (const std::string& photo : newPhotos) clash = clash || overlapsAny(photo, jobRoots);
    if (clash) throw Error::tavrin("此任务与正在复制的目录重叠，请等待前一个任务完成");
  }

  const std::shared_ptr<Engine> worker = newWorker();
  try {
    // Planning happens inside this call and can throw. The folder lock is already in the map under
    // the worker's raw pointer, so it is erased on failure; left there, it would keep the lock
    // held under a dangling key.
    worker->start(request, &checked);
  } catch (...) {
    taskFolderLocks_.erase(worker.get());
    throw;
  }
  // The resolved paths are moved out only now, because the call to the worker's start still reads
  // them.
  return registerJob(worker, std::move(checked.resolved));
}

Progress CopyTasks::startVerification(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  std::vector<Progress> active;
  for (const Progress& progress : statuses())
    if (progress.running) active.push_back(progress);
  if (active.size() > 1) throw Error::tavrin("已有两个任务在运行，请等待其中一个完成");
  // A verification beside a job that writes its folder would report files half written.
  const std::string root = resolvedPath(folder);
  for (const Progress& job : active) {
    // Compares with a running job's folders but not with the photos it reads, so a folder that
    // serves only as an import's source may be verified meanwhile.
    if (!overlapsAny(root, rootsOf(job))) continue;
    throw Error::tavrin(job.verification ? "这个文件夹正在复核，请等待完成"
                                         : "此文件夹正在导入，请等待导入完成后再复核");
  }
  const std::shared_ptr<Engine> worker = newWorker();
  try {
    worker->startVerification(folder);
  } catch (...) {
    taskFolderLocks_.erase(worker.get());
    throw;
  }
  return registerJob(worker, {});
}

std::shared_ptr<Engine> CopyTasks::newWorker() {
  const std::string folder = joinPath(catalog.store(), "tasks/" + randomUUID());
  // Shared ownership matters to the engine: without it Engine::stop starts no watch for a stuck
  // job, and the job thread cannot keep its engine alive.
  auto worker = std::make_shared<Engine>(folder, catalog.cacheStore());
  // Kept from the start-up clean of another Tavrin process while this one knows the job.
  taskFolderLocks_[worker.get()] = holdTaskFolder(folder);
  // Both captures are weak. A strong worker pointer would make the engine own itself through its
  // callback, and a strong relay pointer would outlive the manager.
  worker->setOnCompletion(
      [relay = std::weak_ptr<Relay>(relay_), weakWorker = std::weak_ptr<Engine>(worker)](const Progress& final) {
        if (auto alive = relay.lock()) alive->jobEnded(weakWorker, final);
      });
  return worker;
}

Progress CopyTasks::registerJob(const std::shared_ptr<Engine>& worker, std::vector<std::string> reads) {
  // The engine sets the id before its thread starts, so it is present here even if a tiny job has
  // already ended.
  const Progress progress = worker->status();
  workers[progress.id] = worker;
  inputs[progress.id] = std::move(reads);
  order.push_back(progress.id);

  while (order.size() > kKnownJobs) {
    const std::string oldest = order.front();
    // Registering a 21st job drops the oldest one. If that one is still running, pruning stops and
    // the list stays above 20 until a later registration, even when younger jobs have ended.
    if (workers[oldest]->status().running) break;
    // Must come before the worker is erased, since the worker's entry supplies the pointer that is
    // the key.
    taskFolderLocks_.erase(workers[oldest].get());
    workers.erase(oldest);
    inputs.erase(oldest);
    order.erase(order.begin());
  }
  return progress;
}

}  // namespace tavrin
