// What the command handlers work with. `Services` is shared with background commands by
// value (shared references), so a command still running keeps the engine and the settings
// alive; `MainContext` adds what only the main thread may touch.
#pragma once

#include <memory>
#include <string>

#include "bridge/completion_sound.h"
#include "bridge/host.h"
#include "bridge/photo_lists.h"
#include "bridge/settings.h"
#include "bridge/updates.h"
#include "engine/engine.h"
#include "engine/jobs/copy_tasks.h"
#include "engine/records/records.h"

namespace tavrin {

// Thread-safe: each member protects its own state.
struct Services {
  std::shared_ptr<Engine> engine;
  std::shared_ptr<Settings> settings;
  // The photo lists the page works on by handle.
  std::shared_ptr<PhotoLists> lists;
  // Declared after the engine it reports into, so it goes first.
  std::shared_ptr<CopyTasks> tasks;
};

// Main thread only.
struct MainContext {
  Host& host;
  const Services& services;
  Updates& updates;
  CompletionSound& sound;
  // The interface folder holding the support documents.
  const std::string& uiFolder;
  // The program the card-mount agent starts; the agent lies beside it.
  const std::string& applicationPath;
  // Locks while the bridge exists; a panel's completion checks it before using the bridge.
  std::weak_ptr<const void> alive;
};

// The copy task manager's current status (status without an identifier), as the diagnostics
// report it.
Progress currentJobStatus(const Services& services);

}  // namespace tavrin
