// The Host of the headless driver: its main loop is the main thread, there is no window and
// so no panel (an open panel chooses nothing, a save panel is cancelled), and sounds and
// folder openings become event lines on the output. Main thread only, except post.
#pragma once

#include <functional>
#include <string>

#include "bridge/host.h"
#include "cli/main_loop.h"

namespace tavrin {

class HeadlessHost : public Host {
 public:
  // `writeLine` prints one output line; called on the main thread.
  HeadlessHost(MainLoop& loop, std::function<void(const std::string&)> writeLine)
      : loop_(loop), writeLine_(std::move(writeLine)) {}

  void postToMainThread(std::function<void()> task) override { loop_.post(std::move(task)); }
  bool hasMainWindow() const override { return false; }
  void showOpenPanel(const OpenPanelOptions& options, std::function<void(std::vector<std::string>)> done) override;
  void showSavePanel(const SavePanelOptions& options, std::function<void(std::optional<std::string>)> done) override;
  // There is no desktop to ask: the request is an event line and counts as done.
  bool openFolder(const std::string& path) override;
  // An event line too.
  bool openDocument(const std::string& path) override;
  // Without a desktop there is nothing to eject with: an event line, and a refusal.
  void ejectVolume(const std::string& path, std::function<void(std::optional<std::string>)> done) override;
  void playSound(const std::string& id, const std::string& name) override;
  std::unique_ptr<TimerHandle> startRepeatingTimer(std::chrono::milliseconds interval,
                                                   std::function<void()> tick) override;

 private:
  MainLoop& loop_;
  std::function<void(const std::string&)> writeLine_;
};

}  // namespace tavrin
