// A Host for bridge tests: a main-thread task queue the test drains, panels that answer what
// the test set, recorded folder openings and sounds, and timers the test fires by hand.
// The test's own thread is the main thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "bridge/bridge.h"
#include "bridge/host.h"
#include "tests/support/temp_folder.h"

namespace tavrin::testing {

class FakeHost : public Host {
 public:
  void postToMainThread(std::function<void()> task) override;
  bool hasMainWindow() const override { return window; }
  void showOpenPanel(const OpenPanelOptions& options, std::function<void(std::vector<std::string>)> done) override;
  void showSavePanel(const SavePanelOptions& options, std::function<void(std::optional<std::string>)> done) override;
  bool openFolder(const std::string& path) override;
  bool openDocument(const std::string& path) override;
  void ejectVolume(const std::string& path, std::function<void(std::optional<std::string>)> done) override;
  void playSound(const std::string& id, const std::string& name) override;
  std::unique_ptr<TimerHandle> startRepeatingTimer(std::chrono::milliseconds interval,
                                                   std::function<void()> tick) override;

  // Runs posted tasks until `done` holds; false when it still does not after `timeout`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Runs the tasks posted so far, and those they post.
  void drain();
  // One tick of every live timer.
  void fireTimers();
  std::size_t liveTimers() const { return timers_.size(); }

  bool window = false;
  std::vector<std::string> openAnswer;
  std::optional<std::string> saveAnswer;
  bool openFolderResult = true;

  std::vector<OpenPanelOptions> openPanels;
  std::vector<SavePanelOptions> savePanels;
  std::vector<std::string> openedFolders;
  std::vector<std::string> openedDocuments;
  std::vector<std::string> ejected;
  std::optional<std::string> ejectAnswer;                   // nothing: ejected
  std::vector<std::pair<std::string, std::string>> sounds;  // id, name

 private:
  class Timer;

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  std::map<int, std::function<void()>> timers_;
  int nextTimer_ = 0;
};

// Sends one message and runs the main queue until its reply arrives.
Reply call(Bridge& bridge, FakeHost& host, const Json& body, bool mainFrame = true);

// A bridge on temporary data, settings and interface folders, with a FakeHost.
class BridgeFixture : public ::testing::Test {
 protected:
  BridgeOptions options() {
    BridgeOptions made;
    made.store = temp.folder("data");
    made.settingsFolder = temp.at("config");
    made.uiFolder = temp.folder("ui");
    return made;
  }
  Reply call(const Json& body, bool mainFrame = true) { return testing::call(bridge, host, body, mainFrame); }
  // The error text of a failed reply; "" for a success.
  std::string errorOf(const Json& body) {
    const Reply reply = call(body);
    return reply.ok() ? "" : reply.error();
  }

  TempFolder temp;
  FakeHost host;
  Bridge bridge{host, options()};
};

}  // namespace tavrin::testing
