// The one door between the page and the native side. A command message is checked, refused
// or dispatched to its handler on the main thread or on a background thread of its own, and
// answered exactly once through its reply callback, always on the main thread.
// Thread contract: construct, use and destroy on the main thread. The Host must outlive the
// bridge. The destructor waits for background commands still running.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/background_threads.h"
#include "bridge/command_table.h"
#include "bridge/completion_sound.h"
#include "bridge/host.h"
#include "bridge/reply.h"
#include "bridge/services.h"
#include "bridge/settings.h"
#include "bridge/updates.h"
#include "engine/engine.h"
#include "engine/records/json_fields.h"

namespace tavrin {

struct BridgeOptions {
  // The engine's data folder; absent: $XDG_DATA_HOME/Tavrin.
  std::optional<std::string> store;
  // The folder of defaults.json; absent: $XDG_CONFIG_HOME/Tavrin.
  std::optional<std::string> settingsFolder;
  // The interface folder with the support documents.
  std::string uiFolder;
  // The program the card-mount agent starts when a card is inserted; absent: this program.
  std::optional<std::string> applicationPath;
  // The self-update framework; absent in this build, so updating is off.
  std::unique_ptr<UpdateFramework> updateFramework;
};

// A message as the web view hands it over.
struct ScriptMessage {
  // False for a message posted from an inner frame.
  bool mainFrame = true;
  Json body;
};

class Bridge {
 public:
  Bridge(Host& host, BridgeOptions options);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  // Main thread. Answers through `reply` exactly once, on the main thread: at once for a
  // refused message or a main-thread command, later for a background command or a panel.
  void receive(const ScriptMessage& message, ReplyCallback reply);

  Updates& updates() { return *updates_; }
  Engine& engine() { return *services_.engine; }
  const Settings& settings() const { return *services_.settings; }

  // The copy task manager's completion handler: callable from any thread with a job's final
  // progress; it plays the completion sound on the main thread while the bridge exists.
  std::function<void(const Progress&)> jobCompletionHandler();

  // Whether an import or export job runs (the driver waits for them before exiting).
  bool jobsRunning() const;
  // Whether a job, a folder scan or a comparison runs: the update controller's test.
  bool workRunning() const;

 private:
  void runInBackground(const Command& command, Json body, ReplyCallback reply);
  void answerUnknown(ReplyCallback reply);

  Host& host_;
  const std::string uiFolder_;
  const std::string applicationPath_;
  Services services_;
  const CommandTable commands_;
  CompletionSound sound_;
  std::unique_ptr<Updates> updates_;
  std::shared_ptr<const void> alive_;
  // Last member: destroyed first, so running commands finish while everything else exists.
  BackgroundThreads threads_;
};

}  // namespace tavrin
