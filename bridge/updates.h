// The application's side of self-updating: whether updating is configured at all, the user's
// check (refused while photos are being processed), and holding back the relaunch into an
// installed version until running work has ended, from which moment new work is refused.
// Thread contract: main thread only, like the framework's callbacks and the timer.
#pragma once

#include <functional>
#include <memory>

#include "bridge/host.h"

namespace tavrin {

// The self-update framework as Updates drives it. None exists in this build (distributions
// update through their package manager); a framework that finds, downloads and installs
// versions implements this and calls Updates::shouldPostponeRelaunch before relaunching.
class UpdateFramework {
 public:
  virtual ~UpdateFramework() = default;
  // Starts a user-initiated check; the framework's own windows take over.
  virtual void checkForUpdates() = 0;
};

class Updates {
 public:
  // `controller` absent: updating is off for the whole run. `running` says whether an import
  // job, a folder scan or a comparison runs. `host` supplies the main loop's timer.
  Updates(Host& host, std::function<bool()> running, std::unique_ptr<UpdateFramework> controller);
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  bool available() const { return controller_ != nullptr; }
  // True once the relaunch into an installed update was allowed; never goes back.
  bool installing() const { return installing_; }

  // Fails with "更新服务尚未配置" when updating is off, with "照片正在处理，任务结束后再检查
  // 安装更新" while work runs; otherwise starts the framework's check.
  void check();

  // The framework's question before relaunching. False: go ahead now (`installing` is set).
  // True: postponed; `relaunch` is called once, on the first one-second tick at which no work
  // runs. A second question replaces the first one's timer, and only its continuation runs.
  bool shouldPostponeRelaunch(std::function<void()> relaunch);

 private:
  void tick();

  Host& host_;
  std::unique_ptr<UpdateFramework> controller_;
  std::unique_ptr<TimerHandle> waitTimer_;
  std::function<void()> relaunch_;
  bool installing_ = false;
  std::function<bool()> running_;
};

}  // namespace tavrin
