// The application shell: owns the window, the web view showing the interface, the bridge the
// page talks to and the pieces around them (menus, the startup watchdog and panel, the page's
// door, the web view's policies and panels, drops, mount notices, alerts), and wires them
// together. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/alerts.h"
#include "app/app_menu.h"
#include "app/app_options.h"
#include "app/gtk_host.h"
#include "app/mount_notices.h"
#include "app/object_ref.h"
#include "app/page_door.h"
#include "app/signal_connection.h"
#include "app/startup_panel.h"
#include "app/startup_watchdog.h"
#include "app/status_report.h"
#include "bridge/bridge.h"

namespace tavrin {

class AppDelegate {
 public:
  AppDelegate(GtkApplication* application, AppOptions options);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;
  ~AppDelegate();

  // The GtkApplication's "activate": the launch sequence the first time, showWindow after.
  void activate();
  // Quits now, without the check for running work: the session is ending.
  void terminate();

 private:
  // Launch.
  void launch();
  MenuActions menuActions();
  void createPage();
  void connectPage();
  void buildWindow();

  // Menu and window actions.
  void about();
  void zoomBy(double step);
  void setZoom(double level);
  void showWindow();
  void requestQuit();

  // Interface loading.
  void loadInterface();
  void loadFailed(const GError* error);
  void startupReady();
  void startupFailed(const std::string& message, const std::string& detail);
  void webProcessTerminated();
  void announceVolume(const std::string& path);

  GtkApplication* application_;
  const AppOptions options_;
  const std::optional<std::string> resources_;
  StatusReport status_;
  GtkHost host_;
  std::unique_ptr<Bridge> bridge_;
  Alerts alerts_;
  PageDoor door_;
  StartupWatchdog watchdog_;
  MountNotices mountNotices_;
  GObjectRef<WebKitWebContext> webContext_;
  GObjectRef<WebKitUserContentManager> contentManager_;
  GObjectRef<WebKitWebView> webView_;
  // Belongs to the application until terminate() destroys it.
  GtkWindow* window_ = nullptr;
  std::unique_ptr<StartupPanel> startupPanel_;
  // The web view's signals, ended before the view goes.
  std::vector<SignalConnection> pageSignals_;
  bool launched_ = false;
  bool terminating_ = false;
};

}  // namespace tavrin
