// The application shell: owns the window, the web view showing the interface, and the bridge
// the page talks to; loads the interface under a startup watchdog, answers the menus, keeps
// the page inside the interface folder, and tells the page of mounted cards and dropped files.
// Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_options.h"
#include "app/gtk_host.h"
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
  void buildMenu();
  void configureWebView();
  void buildWindow();
  void restoreWindowState();
  void saveWindowState();

  // Menu and window actions.
  void about();
  void zoomBy(double step);
  void resetZoom();
  void showWindow();
  void requestQuit();

  // Interface loading and the startup watchdog.
  void loadInterface();
  void checkStartup();
  void probeAnswered(unsigned generation, JSCValue* value, const GError* error);
  void startupReady();
  void startupFailed(const std::string& message, const std::string& detail);
  void stopStartupTimer();
  void showStartupPanel(bool shown);
  void showStartupDiagnostic();

  // The page's door and the web view's callbacks.
  void receiveMessage(JSCValue* envelope, WebKitScriptMessageReply* reply);
  bool decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void downloadStarted(WebKitDownload* download);
  bool decideDownloadDestination(WebKitDownload* download, const char* suggestedName);
  void downloadFailed(const GError* error);
  void loadFailed(const GError* error);
  bool scriptDialog(WebKitScriptDialog* dialog);
  bool runFileChooser(WebKitFileChooserRequest* request);
  void webProcessTerminated();
  void evaluate(const std::string& script);

  // Mount notices.
  void volumeMounted(GMount* mount);
  void sendMountedVolume(const std::string& path);

  // Drops.
  void attachDropTarget();
  GdkDragAction dragHover(GtkDropTarget* target, double x, double y);
  bool drop(const GValue* value, double x, double y);

  // An alert modal to the window; `done` gets the index of the button pressed, or -1.
  void showAlert(const std::string& title, const std::string& text, std::vector<std::string> buttons,
                 std::function<void(int)> done = nullptr);
  // Test only (--test-status): one line per startup panel state and alert.
  void reportStatus(const std::string& what, const std::string& text = "");

  GtkApplication* application_;
  const AppOptions options_;
  GtkHost host_;
  std::unique_ptr<Bridge> bridge_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  WebKitUserContentManager* contentManager_ = nullptr;
  std::optional<std::string> resources_;
  bool launched_ = false;
  bool terminating_ = false;
  // The random text that the top frame's messages carry and inner frames cannot know.
  std::string token_;

  GtkWidget* startupBackdrop_ = nullptr;
  GtkWidget* startupLabel_ = nullptr;
  GtkWidget* retryButton_ = nullptr;
  guint startupTimer_ = 0;
  gint64 startupDeadline_ = 0;
  // Counts loads, so a probe answer of an earlier load is ignored.
  unsigned loadGeneration_ = 0;
  std::vector<std::string> pendingMountedVolumes_;

  GVolumeMonitor* volumeMonitor_ = nullptr;
  gulong mountAddedHandler_ = 0;
  gint64 startedAt_ = 0;
};

}  // namespace tavrin
