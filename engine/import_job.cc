// Engine::start, status, stop and the job loop of an import (or export) job.
#include <sys/stat.h>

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
  std::lock_guard<std::mutex> guard(lock);
  stopped = true;
}

void Engine::setOnCompletion(std::function<void(const Progress&)> callback) {
  std::lock_guard<std::mutex> guard(lock);
  onCompletion = std::move(callback);
}

void Engine::start(const ImportRequest& request) {
  ImportPlan plan = planImport(request);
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
  // The previous job has left its loop (running is false); wait for its last callback.
  if (jobThread_.joinable()) jobThread_.join();
  std::shared_ptr<Engine> keepAlive = weak_from_this().lock();
  jobThread_ =
      std::thread([this, keepAlive, photos = request.photos, plan = std::move(plan)]() { runJob(photos, plan); });
}

void Engine::importOne(const Photo& photo, const ImportPlan& plan, ManifestLines& lines) {
  bool wrote = false;
  PlacedCopy placed;
  // The manifest that lists the photo is in the folder the final pass registers.
  std::string manifestFolder = plan.root;
  const std::string key = sourceKey(photo);
  if (plan.relativePaths) {
    wrote = copy(photo, plan.root, std::nullopt, &placed);
  } else if (auto folder = plan.destinationMap.find(key); folder != plan.destinationMap.end()) {
    manifestFolder = folder->second;
    wrote = copy(photo, folder->second, photo.relativePath ? std::nullopt : std::optional<std::string>(""), &placed);
  } else if (auto name = plan.sourceFolders.find(key); name != plan.sourceFolders.end()) {
    wrote = copy(photo, plan.root, name->second, &placed);
  } else {
    const auto card = plan.cardFolders.find(sourceRootOf(photo));
    const std::string into = card != plan.cardFolders.end() ? card->second : plan.root;
    // Without options the export is this very copy; exports write no manifest.
    wrote = plan.options ? exportPhoto(photo, into, plan.options) : copy(photo, into, std::nullopt, &placed);
  }
  if (!placed.path.empty()) {
    const std::string path = standardizedPath(placed.path);
    if (isInside(path, manifestFolder))
      lines[manifestFolder][path.substr(manifestFolder == "/" ? 1 : manifestFolder.size() + 1)] = placed.sha256;
  }
  std::lock_guard<std::mutex> guard(lock);
  (wrote ? progress.copied : progress.skipped) += 1;
}

void Engine::runJob(const std::vector<Photo>& photos, const ImportPlan& plan) {
  ManifestLines lines;
  for (const Photo& photo : photos) {
    {
      std::lock_guard<std::mutex> guard(lock);
      progress.stage.clear();
      if (stopped) break;
      progress.current = photo.name;
      setPhaseLocked("准备读取", 0, photo.bytes);
    }
    try {
      importOne(photo, plan, lines);
    } catch (const CopyStopped&) {
      break;  // stopped in the middle of a large photo, which does not count as done
    } catch (const Error& error) {
      std::lock_guard<std::mutex> guard(lock);
      progress.errors.push_back(photo.name + "：" + errorLine(error));
    } catch (const std::exception& error) {
      // Nothing but Error should come out of a copy; if it does, the photo still fails alone.
      std::lock_guard<std::mutex> guard(lock);
      progress.errors.push_back(photo.name + "：" + errorLine(Error::tavrin(error.what())));
    }
    std::lock_guard<std::mutex> guard(lock);
    progress.done += 1;
  }
  // Also after a stop: the photos done so far are listed.
  writeManifests(lines);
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
      const std::vector<Photo> found = scan(
          {folder}, false, false, [] { return false; }, [](std::int64_t, const std::string&) {});
      saveArchive(folder, static_cast<std::int64_t>(found.size()));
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
