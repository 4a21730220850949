// Engine::start, status, stop and the job loop of an import (or export) job.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/uuid.h"
#include "engine/engine.h"
#include "engine/import_manifest.h"
#include "engine/records/record_json.h"

namespace tavrin {
namespace {

constexpr const char* kStoppedText = "已停止，可重新执行以跳过已校验的文件";
constexpr const char* kManifestPhase = "写入校验清单";
// How long a stopped job's progress may stand still before the stop gives up on it: longer
// than any single step of a working device takes between two progress writes.
constexpr auto kStuckJobGrace = std::chrono::seconds(5);

std::string errorLine(const Error& error) { return error.message() + error.codeSuffix(); }

}  // namespace

Engine::~Engine() {
  if (jobThread_.joinable()) {
    // The last owner may be the job itself, finishing its completion callback.
    if (jobThread_.get_id() == std::this_thread::get_id())
      jobThread_.detach();
    else
      jobThread_.join();
  }
}

Progress Engine::status() const {
  std::lock_guard<std::mutex> guard(lock);
  return progress;
}

void Engine::stop() {
  std::shared_ptr<Engine> self = weak_from_this().lock();
  {
    std::lock_guard<std::mutex> guard(lock);
    stopped = true;
    if (!progress.running || finishing_ || watchingStop_ || !self) return;
    watchingStop_ = true;
  }
  std::thread([self] { self->watchStoppedJob(); }).detach();
}

void Engine::leaveIfAbandonedLocked() const {
  if (std::find(abandonedThreads_.begin(), abandonedThreads_.end(), std::this_thread::get_id()) !=
      abandonedThreads_.end())
    throw JobAbandoned{};
}

void Engine::leaveIfStoppedLocked() const {
  leaveIfAbandonedLocked();
  if (stopped && progress.running && std::this_thread::get_id() == jobThreadId_) throw JobStopped{};
}

void Engine::watchStoppedJob() {
  std::unique_lock<std::mutex> held(lock);
  double seen = progress.lastActivity;
  while (!jobEnding_.wait_for(held, kStuckJobGrace, [&] { return !progress.running || finishing_; })) {
    if (progress.lastActivity == seen) {
      // Stuck in a call that does not return: end the job without its thread.
      abandonedThreads_.push_back(jobThreadId_);
      progress.running = false;
      progress.cancelled = true;
      progress.current = kStoppedText;
      const Progress final = progress;
      const auto callback = onCompletion;
      watchingStop_ = false;
      held.unlock();
      try {
        writeFileAtomically(joinPath(store_, "last-job.json"), encodeText(final));
      } catch (const Error&) {
        // The job has ended; its summary file is a courtesy.
      }
      if (callback) callback(final);
      return;
    }
    seen = progress.lastActivity;
  }
  watchingStop_ = false;
}

void Engine::setOnCompletion(std::function<void(const Progress&)> callback) {
  std::lock_guard<std::mutex> guard(lock);
  onCompletion = std::move(callback);
}

void Engine::start(const ImportRequest& request, const CheckedPhotos* checked) {
  ImportPlan plan = planImport(request, checked);
  {
    std::lock_guard<std::mutex> guard(lock);
    if (progress.running) throw Error::tavrin("已有复制任务，请等待完成");
    progress = Progress{};
    progress.destinations = plan.progressDestinations();
    progress.id = randomUUID();
    progress.running = true;
    progress.total = static_cast<std::int64_t>(request.photos.size());
    progress.destination = plan.root;
    stopped = false;
  }
  // The previous job has left its loop (running is false); wait for its last callback. A job a
  // stop gave up on may never return: its thread keeps the engine alive and is let go.
  if (jobThread_.joinable()) {
    bool abandoned;
    {
      std::lock_guard<std::mutex> guard(lock);
      abandoned =
          std::find(abandonedThreads_.begin(), abandonedThreads_.end(), jobThread_.get_id()) != abandonedThreads_.end();
    }
    if (abandoned && weak_from_this().lock())
      jobThread_.detach();
    else
      jobThread_.join();
  }
  verifySource_ = request.verifySource;
  std::shared_ptr<Engine> keepAlive = weak_from_this().lock();
  jobThread_ = std::thread([this, keepAlive, photos = request.photos, plan = std::move(plan)]() {
    try {
      runJob(photos, plan);
    } catch (const JobAbandoned&) {
      // A stop ended this job while it was stuck; the job's state belongs to others now.
    }
    std::lock_guard<std::mutex> guard(lock);
    std::erase(abandonedThreads_, std::this_thread::get_id());
  });
}

void Engine::importOne(const Photo& photo, const ImportPlan& plan, ManifestLines& lines, FolderHandles& folders) {
  bool wrote = false;
  PlacedCopy placed;
  // The manifest that lists the photo is in the folder the final pass registers.
  std::string manifestFolder = plan.root;
  const std::string key = sourceKey(photo);
  if (plan.relativePaths) {
    wrote = copy(photo, plan.root, std::nullopt, &placed, &folders);
  } else if (auto folder = plan.destinationMap.find(key); folder != plan.destinationMap.end()) {
    manifestFolder = folder->second;
    wrote = copy(photo, folder->second, photo.relativePath ? std::nullopt : std::optional<std::string>(""), &placed,
                 &folders);
  } else if (auto name = plan.sourceFolders.find(key); name != plan.sourceFolders.end()) {
    wrote = copy(photo, plan.root, name->second, &placed, &folders);
  } else {
    const auto card = plan.cardFolders.find(sourceRootOf(photo));
    const std::string into = card != plan.cardFolders.end() ? card->second : plan.root;
    // Without options the export is this very copy; exports write no manifest.
    wrote = plan.options ? exportPhoto(photo, into, plan.options) : copy(photo, into, std::nullopt, &placed, &folders);
  }
  if (!placed.path.empty()) {
    const std::string path = standardizedPath(placed.path);
    if (isInside(path, manifestFolder))
      lines[manifestFolder][path.substr(manifestFolder == "/" ? 1 : manifestFolder.size() + 1)] = placed.sha256;
  }
  std::lock_guard<std::mutex> guard(lock);
  leaveIfAbandonedLocked();
  (wrote ? progress.copied : progress.skipped) += 1;
}

void Engine::runJob(const std::vector<Photo>& photos, const ImportPlan& plan) {
  ManifestLines lines;
  // Photo after photo the job looks into the same card, cache and destination folders.
  FolderHandles folders;
  {
    std::lock_guard<std::mutex> guard(lock);
    jobThreadId_ = std::this_thread::get_id();
    finishing_ = false;
    partialsCleared_.clear();
  }
  for (const Photo& photo : photos) {
    {
      std::lock_guard<std::mutex> guard(lock);
      leaveIfAbandonedLocked();
      progress.stage.clear();
      if (stopped) break;
      progress.current = photo.name;
      setPhaseLocked("准备读取", 0, photo.bytes);
    }
    try {
      importOne(photo, plan, lines, folders);
    } catch (const CopyStopped&) {
      break;  // stopped in the middle of a large photo, which does not count as done
    } catch (const JobStopped&) {
      break;
    } catch (const Error& error) {
      std::lock_guard<std::mutex> guard(lock);
      leaveIfAbandonedLocked();
      progress.errors.push_back(photo.name + "：" + errorLine(error));
    } catch (const std::exception& error) {
      // Nothing but Error should come out of a copy; if it does, the photo still fails alone.
      std::lock_guard<std::mutex> guard(lock);
      leaveIfAbandonedLocked();
      progress.errors.push_back(photo.name + "：" + errorLine(Error::tavrin(error.what())));
    }
    std::lock_guard<std::mutex> guard(lock);
    leaveIfAbandonedLocked();
    progress.done += 1;
  }
  // Also after a stop: the photos done so far are listed.
  writeManifests(lines);
  {
    std::lock_guard<std::mutex> guard(lock);
    leaveIfAbandonedLocked();
    finishing_ = true;
    jobEnding_.notify_all();
  }
  finishJob(plan);
}

void Engine::writeManifests(const ManifestLines& lines) {
  for (const auto& [folder, digests] : lines) {
    activity(kManifestPhase, 0);
    try {
      mergeIntoManifest(folder, digests);
    } catch (const std::exception& error) {
      const Error* known = dynamic_cast<const Error*>(&error);
      const std::string line = known ? errorLine(*known) : errorLine(Error::tavrin(error.what()));
      std::lock_guard<std::mutex> guard(lock);
      progress.errors.push_back("校验清单保存失败：" + folder + "：" + line);
    }
  }
}

void Engine::finishJob(const ImportPlan& plan) {
  auto recordFailure = [this](const Error& error) {
    std::lock_guard<std::mutex> guard(lock);
    progress.errors.push_back("记录保存失败：" + errorLine(error));
  };
  bool registered = true;
  try {
    for (const std::string& folder : plan.foldersToRegister()) {
      struct stat status {};
      if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
      activity("整理结果", 0);
      saveArchive(folder, countPhotos(folder));
    }
  } catch (const Error& error) {
    registered = false;
    recordFailure(error);
  } catch (const std::exception& error) {
    registered = false;
    recordFailure(Error::tavrin(error.what()));
  }

  // One bookkeeping message at most: a failed archive pass skips the last-job file.
  if (registered) {
    Progress last;
    {
      std::lock_guard<std::mutex> guard(lock);
      last = progress;
      last.running = false;
      last.cancelled = stopped;
    }
    try {
      writeFileAtomically(joinPath(store_, "last-job.json"), encodeText(last));
    } catch (const Error& error) {
      recordFailure(error);
    }
  }

  Progress final;
  std::function<void(const Progress&)> callback;
  {
    std::lock_guard<std::mutex> guard(lock);
    progress.running = false;
    progress.cancelled = stopped;
    progress.current = stopped ? kStoppedText : "完成";
    final = progress;
    callback = onCompletion;
  }
  if (callback) callback(final);
}

}  // namespace tavrin
