/*
 * Runs the application from its first activation to quitting. The launch builds the menu, the page
 * and the window, then loads the interface under a watchdog. That load ends in startupReady(),
 * which uncovers the page, or in startupFailed(), which puts a message on the panel above it;
 * either way loadInterface() can run again in the same window. Quitting goes through terminate(),
 * whose flag is checked by callbacks that may arrive late.
 */
#include "app/app_delegate.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/interface_folder.h"
#include "app/interface_html.h"
#include "app/main_window.h"
#include "app/page_drop_target.h"
#include "app/page_events.h"
#include "app/startup_diagnostic.h"
#include "app/web_view_panels.h"
#include "app/web_view_policies.h"
#include "app/web_view_setup.h"
#include "bridge/system_info.h"

namespace tavrin {
namespace {

// These limits apply to the zoom steps in zoomBy(). setZoom() does not check them, so a direct
// caller must pass a level within them, as resetZoom does with 1.0.
constexpr double kZoomMin = 0.8;
constexpr double kZoomMax = 1.4;

// A missing folder becomes an empty path here; loadInterface() is where it turns into a failure
// the user sees.
BridgeOptions bridgeOptions(const std::optional<std::string>& resources) {
  BridgeOptions options;
  options.uiFolder = resources.value_or("");
  return options;
}

}  // namespace

// Members are initialised in the order the class declares them, which the arguments rely on:
// resources_ reads options_, and bridge_ needs host_ and resources_. The callbacks capture this
// and use members declared later, such as webView_, so they must not run before construction ends.
AppDelegate::AppDelegate(GtkApplication* application, AppOptions options)
    : application_(application),
      options_(std::move(options)),
      resources_(interfaceFolder(options_.uiFolder)),
      status_(options_.statusFile),
      bridge_(std::make_unique<Bridge>(host_, bridgeOptions(resources_))),
      alerts_(status_),
      door_(*bridge_),
      watchdog_([this] { startupReady(); },
                [this](const std::string& message, const std::string& detail) { startupFailed(message, detail); }),
      mountNotices_(
          bridge_->settings(), options_.cardMounts, [this] { return watchdog_.watching(); },
          [this](const std::string& path) { announceVolume(path); }) {}

// Destruction runs against the declaration order: pageSignals_ goes before webView_, and door_
// before the bridge it refers to.
AppDelegate::~AppDelegate() = default;

void AppDelegate::activate() {
  if (launched_) {
    if (!terminating_) showWindow();
    return;
  }
  // Set before launch(), so that an activation arriving during it only shows the window.
  launched_ = true;
  launch();
}

// The order matters: buildWindow() places the view made by createPage(), and loadInterface() needs
// the startup panel made by buildWindow().
void AppDelegate::launch() {
  installAppMenu(application_, menuActions());
  mountNotices_.start();
  createPage();
  buildWindow();
  loadInterface();
}

// The actions are installed before the view and the window exist and can fire after both are gone,
// so they look at the members when called and do nothing on null.
MenuActions AppDelegate::menuActions() {
  const auto minimize = [this] {
    if (window_ != nullptr) gtk_window_minimize(window_);
  };
  return {.about = [this] { about(); },
          .minimize = minimize,
          .quit = [this] { requestQuit(); },
          .edit =
              [this](const char* command) {
                if (webView_) webkit_web_view_execute_editing_command(webView_.get(), command);
              },
          .zoomBy = [this](double step) { zoomBy(step); },
          .resetZoom = [this] { setZoom(1.0); },
          .showWindow = [this] { showWindow(); }};
}

// The error recorder and the door are attached to the content manager before the view is created
// with it. No document is loaded until loadInterface(), so both are in place before the page's
// first script runs.
void AppDelegate::createPage() {
  webContext_ = createWebContext();
  // Takes a function instead of the view, which is created only further down.
  if (options_.automation) allowAutomation(webContext_.get(), [this] { return webView_.get(); });
  contentManager_ = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  StartupWatchdog::recordBootErrors(contentManager_.get());
  door_.open(contentManager_.get());
  webView_ = createWebView(webContext_.get(), contentManager_.get(), options_.automation);
  connectPage();
  attachDropTarget(webView_.get());
}

void AppDelegate::connectPage() {
  WebKitWebView* view = webView_.get();
  pageSignals_.push_back(
      SignalConnection::connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
          view, "decide-policy",
          [this](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) -> gboolean {
            return decideNavigation(decision, type, resources_);
          }));
  pageSignals_.push_back(SignalConnection::connect<gboolean(WebKitWebView*, WebKitLoadEvent, const char*, GError*)>(
      view, "load-failed", [this](WebKitWebView*, WebKitLoadEvent, const char*, GError* error) -> gboolean {
        loadFailed(error);
        // TRUE keeps WebKit from showing its own error page; loadFailed() has already decided
        // whether the user hears of it.
        return TRUE;
      }));
  pageSignals_.push_back(SignalConnection::connect<gboolean(WebKitWebView*, WebKitScriptDialog*)>(
      view, "script-dialog",
      [this](WebKitWebView*, WebKitScriptDialog* dialog) -> gboolean { return confirmScriptDialog(dialog, alerts_); }));
  pageSignals_.push_back(SignalConnection::connect<gboolean(WebKitWebView*, WebKitFileChooserRequest*)>(
      view, "run-file-chooser",
      [this](WebKitWebView*, WebKitFileChooserRequest* request) -> gboolean { return chooseFiles(request, host_); }));
  pageSignals_.push_back(SignalConnection::connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      view, "web-process-terminated",
      [this](WebKitWebView*, WebKitWebProcessTerminationReason) { webProcessTerminated(); }));
  // WebDriver ends its session by closing the view: the app ends with it.
  pageSignals_.push_back(
      SignalConnection::connect<void(WebKitWebView*)>(view, "close", [this](WebKitWebView*) { terminate(); }));
  pageSignals_.push_back(SignalConnection::connect<void(WebKitNetworkSession*, WebKitDownload*)>(
      webkit_web_view_get_network_session(view), "download-started",
      [this](WebKitNetworkSession*, WebKitDownload* download) { saveDownload(download, host_, status_, alerts_); }));
}

void AppDelegate::buildWindow() {
  window_ = createMainWindow(application_, bridge_->settings());
  host_.setWindow(window_);
  host_.setStatusReport(&status_);
  alerts_.setWindow(window_);
  connectSignal<gboolean(GtkWindow*)>(window_, "close-request", [this](GtkWindow*) -> gboolean {
    // There is no dock to bring a hidden window back, so closing it means quitting, with the
    // same refusal while work runs.
    requestQuit();
    // TRUE stops GTK from destroying the window by itself. When quitting is allowed, terminate()
    // destroys it after saving its state.
    return TRUE;
  });
  GtkWidget* page = GTK_WIDGET(webView_.get());
  // The startup panel lies over the page instead of replacing it, so the page can load underneath.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_hexpand(page, TRUE);
  gtk_widget_set_vexpand(page, TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(overlay), page);
  startupPanel_ = std::make_unique<StartupPanel>(page, [this] { loadInterface(); });
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), startupPanel_->widget());
  gtk_window_set_child(window_, overlay);
  gtk_window_present(window_);
}

void AppDelegate::about() {
  alerts_.show("Tavrin", "版本 " + applicationVersion() + "\n\n本地导片与双向找片。复制后 SHA-256 校验，不删除原片。",
               {"知道了"});
}

// From 1.3 a step of 0.1 gives 1.4; the next would give 1.5 and is held at 1.4.
void AppDelegate::zoomBy(double step) {
  if (!webView_) return;
  const double current = webkit_web_view_get_zoom_level(webView_.get());
  // Rounded to the step, so ten steps do not drift away from the limits.
  setZoom(std::clamp(std::round((current + step) * 10) / 10, kZoomMin, kZoomMax));
}

void AppDelegate::setZoom(double level) {
  if (!webView_) return;
  webkit_web_view_set_zoom_level(webView_.get(), level);
  // Reports the level read back from the view, not the one asked for.
  status_.report("zoom", coordinateText(webkit_web_view_get_zoom_level(webView_.get())));
}

void AppDelegate::showWindow() {
  if (window_ == nullptr) return;
  gtk_window_present(window_);
  status_.report("present");
}

void AppDelegate::requestQuit() {
  if (terminating_) return;
  if (bridge_->workRunning()) {
    alerts_.show(kUnableTitle, "照片正在复制或扫描，请先停止任务并等待结束，再退出Tavrin。", {"好"});
    return;
  }
  terminate();
}

void AppDelegate::terminate() {
  if (terminating_) return;
  // Set first, so that a second call returns at once and an alert answered later does not reload
  // the page.
  terminating_ = true;
  saveMainWindowState(window_, bridge_->settings().folder());
  mountNotices_.stop();
  watchdog_.stop();
  // Stopping a load can emit "load-failed" while the handler is still connected; loadFailed()
  // ignores the cancellation.
  if (webView_) webkit_web_view_stop_loading(webView_.get());
  pageSignals_.clear();
  door_.close();
  if (window_ != nullptr) gtk_window_destroy(window_);
  window_ = nullptr;
  // The host and the alerts hold the plain pointer to the window just destroyed, so both must be
  // cleared along with window_.
  host_.setWindow(nullptr);
  alerts_.setWindow(nullptr);
  webView_.reset();
  g_application_quit(G_APPLICATION(application_));
}

// Interface loading.

void AppDelegate::loadInterface() {
  // A repeated load may find the previous deadline still running; stopped here, it cannot fail the
  // new load.
  watchdog_.stop();
  startupPanel_->showLoading();
  status_.report("loading");
  std::string document;
  try {
    // Thrown so that a missing folder takes the same way as an unreadable file: one message for
    // the user, the cause in the diagnostic.
    if (!resources_) throw Error(kStartupDomain, 2, "interface folder not found");
    document = interfaceHTML(*resources_);
  } catch (const Error& error) {
    startupFailed("安装包中的界面文件无法读取。请重新安装完整的Tavrin。", describeError(error));
    return;
  }
  // The page is loaded as text, so the folder is passed as base URI for its relative links to
  // resolve.
  webkit_web_view_load_html(webView_.get(), document.c_str(), folderBaseUri(*resources_).c_str());
  watchdog_.start(webView_.get(), options_.startupDeadline);
}

void AppDelegate::loadFailed(const GError* error) {
  // Neither is a failure of the interface: a load was cancelled, as terminate() does, or the
  // navigation policy stopped it. Reporting them would cover a working page with the failure
  // panel.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return;
  startupFailed("界面加载失败，请重试。", std::string(g_quark_to_string(error->domain)) + " " +
                                              std::to_string(error->code) + ": " + error->message);
}

void AppDelegate::startupReady() {
  startupPanel_->hide();
  gtk_widget_grab_focus(GTK_WIDGET(webView_.get()));
  status_.report("ready");
  // Told last, once the panel is hidden, because announcing a volume runs a script in the page.
  mountNotices_.pageReady();
}

void AppDelegate::startupFailed(const std::string& message, const std::string& detail) {
  // Failures also come from loadInterface() and loadFailed(); stopping the watchdog keeps its
  // deadline from reporting a second one.
  watchdog_.stop();
  startupPanel_->showFailure(message);
  writeStartupDiagnostic(detail);
  status_.report("failed", message);
}

void AppDelegate::webProcessTerminated() {
  if (terminating_) return;
  alerts_.show("界面进程已停止", "可以重新加载界面。后台复制继续进行，重载后可查看任务；未保存的输入可能丢失。",
               {"重新加载", "取消"}, [this](int button) {
                 // Quitting may have begun while the alert was open, hence the second check.
                 // Closing the alert gives -1 and counts as cancelling.
                 if (button == 0 && !terminating_) loadInterface();
               });
}

void AppDelegate::announceVolume(const std::string& path) {
  showWindow();
  status_.report("volume", path);
  runPageScript(webView_.get(), volumeMountedScript(path));
}

}  // namespace tavrin
