// What the bridge needs from the windowing system: the main thread, file panels, opening a
// folder in the file manager, opening a document, ejecting a card, the completion sounds, timers on the main loop and
// whether the main window exists. The GTK app implements it with its window; the headless driver without one. Thread
// contract: `postToMainThread` may be called from any thread; everything else is called on the main thread only, and
// every callback it takes runs on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct OpenPanelOptions {
  bool chooseFolders = true;
  bool chooseFiles = false;
  bool multiple = true;
  bool createFolders = true;
  std::string title;
};

struct SavePanelOptions {
  std::string proposedName;
  // The one file type allowed, as a MIME type ("text/csv", "application/json").
  std::string mimeType;
};

// A repeating timer; destroying the handle stops it. The handle may be destroyed from inside
// its own tick: the host keeps the tick alive until it returns.
class TimerHandle {
 public:
  virtual ~TimerHandle() = default;
};

// The refusal of a host that has no desktop to eject with.
inline constexpr const char* kNoEjectWithoutDesktop = "没有桌面环境，无法弹出存储卡，请在文件管理器中弹出";

class Host {
 public:
  virtual ~Host() = default;

  // Runs `task` on the main thread soon, after the tasks posted before it.
  virtual void postToMainThread(std::function<void()> task) = 0;

  // Whether the main window exists. Panels are attached to it; without it there are none.
  virtual bool hasMainWindow() const = 0;

  // Shows an open panel; `done` gets the chosen paths in the panel's order, or an empty list
  // when the user cancels.
  virtual void showOpenPanel(const OpenPanelOptions& options, std::function<void(std::vector<std::string>)> done) = 0;
  // Shows a save panel; `done` gets the chosen path, or nothing when the user cancels.
  virtual void showSavePanel(const SavePanelOptions& options, std::function<void(std::optional<std::string>)> done) = 0;

  // Asks the desktop to show the folder in the file manager; false when it refuses.
  virtual bool openFolder(const std::string& path) = 0;

  // Opens the document in the desktop's program for its type (a browser for HTML); false
  // when none could be started.
  virtual bool openDocument(const std::string& path) = 0;

  // Unmounts the volume mounted at `path` and ejects its drive where the drive can be ejected.
  // `done` gets nothing once it is done, else why not, as a sentence for the user.
  virtual void ejectVolume(const std::string& path, std::function<void(std::optional<std::string>)> done) = 0;

  // Plays the sound-theme event `name` ("complete" or "dialog-warning") for the job or run
  // `id`. No sound available means silence, never an error.
  virtual void playSound(const std::string& id, const std::string& name) = 0;

  // Calls `tick` every `interval` on the main loop until the handle is destroyed.
  virtual std::unique_ptr<TimerHandle> startRepeatingTimer(std::chrono::milliseconds interval,
                                                           std::function<void()> tick) = 0;
};

}  // namespace tavrin
