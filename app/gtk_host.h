// The app's Host: the GLib main loop as the main thread, GTK file choosers modal to the main
// window, the desktop's file manager, and the sound theme through libcanberra. Main thread
// only, except postToMainThread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "app/status_report.h"
#include "bridge/host.h"

struct ca_context;

namespace tavrin {

class GtkHost : public Host {
 public:
  GtkHost() = default;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;
  ~GtkHost() override;

  // The window the panels belong to; null before it exists.
  void setWindow(GtkWindow* window) { window_ = window; }
  // Where documents opened and volumes ejected are reported (--test-status); may be null.
  void setStatusReport(const StatusReport* status) { status_ = status; }

  void postToMainThread(std::function<void()> task) override;
  bool hasMainWindow() const override { return window_ != nullptr; }
  void showOpenPanel(const OpenPanelOptions& options, std::function<void(std::vector<std::string>)> done) override;
  void showSavePanel(const SavePanelOptions& options, std::function<void(std::optional<std::string>)> done) override;
  bool openFolder(const std::string& path) override;
  bool openDocument(const std::string& path) override;
  // Through GIO: the volume monitor's mount for the path, ejected where it can be, else
  // unmounted.
  void ejectVolume(const std::string& path, std::function<void(std::optional<std::string>)> done) override;
  void playSound(const std::string& id, const std::string& name) override;
  std::unique_ptr<TimerHandle> startRepeatingTimer(std::chrono::milliseconds interval,
                                                   std::function<void()> tick) override;

  // A save panel with a title, as the page's downloads need.
  void showSavePanel(const std::string& title, const SavePanelOptions& options,
                     std::function<void(std::optional<std::string>)> done);

 private:
  GtkWindow* window_ = nullptr;
  const StatusReport* status_ = nullptr;
  ca_context* sound_ = nullptr;
  bool soundTried_ = false;
};

// Asks the file manager to show `path` (a file or folder) selected in its folder, over the
// freedesktop FileManager1 interface, else starts xdg-open on its folder. False when neither
// could be asked.
bool showItemInFileManager(const std::string& path);

}  // namespace tavrin
