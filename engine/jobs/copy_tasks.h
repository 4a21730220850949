// Runs up to two import or export jobs side by side, each in a worker engine of its own that
// shares the catalog's verification cache, refuses jobs whose folders overlap a running one,
// keeps ended jobs queryable until more than 20 are known, and merges each worker's archive
// entries into the catalog before reporting the job's end.
// Thread-safe: every operation may be called from any thread; one re-entrant lock makes them
// mutually exclusive. The completion callback runs on the finishing job's thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/file_descriptor.h"
#include "engine/engine.h"
#include "engine/import/import_plan.h"

namespace tavrin {

class CopyTasks {
 public:
  // `catalog` must outlive the manager.
  explicit CopyTasks(Engine& catalog);
  // Jobs still running go on in their workers; from now on their ends are not reported. Waits
  // for reports already under way, so the catalog may be destroyed right after.
  ~CopyTasks();
  CopyTasks(const CopyTasks&) = delete;
  CopyTasks& operator=(const CopyTasks&) = delete;

  // Starts a job and returns its progress right after the start. Throws the manager's refusals
  // ("已有两个复制任务，请等待其中一个完成", "此任务与正在复制的目录重叠，请等待前一个任务完成")
  // and the worker's planning failures unchanged.
  // `checked`: what checkPhotos answered for the request's photos, when the caller has it.
  Progress start(const ImportRequest& request, std::optional<CheckedPhotos> checked = std::nullopt);
  // One progress per known job, oldest first.
  std::vector<Progress> statuses();
  bool running();
  // The job with this id; else the newest job; else the catalog's idle progress.
  Progress status(const std::optional<std::string>& id);
  // Starts a folder verification (Engine::startVerification) as a job of its own, listed,
  // followed and stopped like an import, and returns its progress right after the start.
  // Throws "已有两个任务在运行，请等待其中一个完成" while two jobs run, "此文件夹正在导入，请等待
  // 导入完成后再复核" when the folder overlaps a running import's destinations, "这个文件夹正在
  // 复核，请等待完成" when it overlaps a running verification, and the engine's refusals.
  Progress startVerification(const std::string& folder);
  // Stops the job with this id, or the newest job when no id is given.
  void stop(const std::optional<std::string>& id);
  // Called when any job ends, after its archive entries reached the catalog.
  void setOnCompletion(std::function<void(const Progress&)> callback);

 private:
  struct Relay;

  // A worker engine whose job's end is relayed to this manager. Call with `lock` held.
  std::shared_ptr<Engine> newWorker();
  // Registers a started job with the resolved paths it reads, then forgets the oldest ended
  // jobs beyond 20; the job's progress. Call with `lock` held.
  Progress registerJob(const std::shared_ptr<Engine>& worker, std::vector<std::string> reads);

  std::recursive_mutex lock;
  Engine& catalog;
  std::map<std::string, std::shared_ptr<Engine>> workers;    // guarded by lock
  std::vector<std::string> order;                            // guarded by lock
  std::map<std::string, std::vector<std::string>> inputs;    // guarded by lock
  std::map<const Engine*, FileDescriptor> taskFolderLocks_;  // guarded by lock: each known worker's folder
  std::shared_ptr<Relay> relay_;
};

}  // namespace tavrin
