#include "app/app_delegate.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "app/interface_html.h"
#include "app/mount_check.h"
#include "app/navigation_policy.h"
#include "app/page_events.h"
#include "app/startup_diagnostic.h"
#include "bridge/system_info.h"

namespace tavrin {
namespace {

constexpr int kDefaultWidth = 1160;
constexpr int kDefaultHeight = 790;
constexpr int kMinimumWidth = 820;
constexpr int kMinimumHeight = 620;
constexpr double kZoomStep = 0.1;
constexpr double kZoomMin = 0.8;
constexpr double kZoomMax = 1.4;
constexpr const char* kWindowStateKey = "TavrinTrialWindow";
constexpr const char* kLoadingText = "正在打开Tavrin…";
constexpr const char* kUnableTitle = "暂时无法完成";

constexpr const char* kProbeScript = "({ready:window.__tavrinReady===true,error:window.__tavrinBootError||''})";
constexpr const char* kBootErrorScript =
    "window.addEventListener('error',function(e){window.__tavrinBootError=e.message||'Script failed'});";

// Wraps every message of the top frame with the run's token. The handler object's wrapper is
// recreated after garbage collection, so the patch goes on its prototype; inner frames have
// their own prototype, unpatched, and their messages arrive without the token.
std::string tokenScript(const std::string& token) {
  return "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.native;"
         "if(!h)return;var p=Object.getPrototypeOf(h);var post=p.postMessage;var t='" +
         token +
         "';Object.defineProperty(p,'postMessage',{value:function(m){return post.call(this,{token:t,message:m});},"
         "writable:false,configurable:false});})();";
}

std::string randomToken() {
  gchar* uuid = g_uuid_string_random();
  std::string token = uuid;
  g_free(uuid);
  return token;
}

std::string executableFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  std::string text = path;
  return text.substr(0, text.rfind('/'));
}

std::optional<std::string> resolvedFolder(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  struct stat status {};
  if (stat(resolved, &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return std::string(resolved);
}

// The interface folder: beside the program in the build tree, or in share/ once installed.
std::optional<std::string> interfaceFolder(const AppOptions& options) {
  if (options.uiFolder) return resolvedFolder(*options.uiFolder);
  const std::string bin = executableFolder();
  if (auto folder = resolvedFolder(bin + "/../ui")) return folder;
  return resolvedFolder(bin + "/../share/tavrin/ui");
}

std::string describeGError(const GError* error) {
  return std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code) + ": " + error->message;
}

// The JSON text of a JavaScript value, or nothing for undefined, functions and the like.
std::optional<Json> jsonOf(JSCValue* value) {
  if (value == nullptr || jsc_value_is_undefined(value)) return std::nullopt;
  gchar* text = jsc_value_to_json(value, 0);
  if (text == nullptr) return std::nullopt;
  Json json = Json::parse(text, nullptr, false);
  g_free(text);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

template <typename F>
void connect(gpointer instance, const char* signal, F callback, gpointer data) {
  g_signal_connect(instance, signal, G_CALLBACK(callback), data);
}

void addAction(GActionMap* map, const char* name, std::function<void()> run) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect_data(
      action, "activate",
      G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
      new std::function<void()>(std::move(run)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
  g_action_map_add_action(map, G_ACTION(action));
  g_object_unref(action);
}

GMenuItem* menuItem(const char* label, const char* action) { return g_menu_item_new(label, action); }

void appendItem(GMenu* menu, const char* label, const char* action) {
  GMenuItem* item = menuItem(label, action);
  g_menu_append_item(menu, item);
  g_object_unref(item);
}

}  // namespace

AppDelegate::AppDelegate(GtkApplication* application, AppOptions options)
    : application_(application), options_(std::move(options)), token_(randomToken()) {
  startedAt_ = g_get_monotonic_time();
  resources_ = interfaceFolder(options_);
  BridgeOptions bridgeOptions;
  bridgeOptions.uiFolder = resources_.value_or("");
  bridge_ = std::make_unique<Bridge>(host_, std::move(bridgeOptions));
}

AppDelegate::~AppDelegate() {
  stopStartupTimer();
  if (volumeMonitor_ != nullptr) {
    g_signal_handler_disconnect(volumeMonitor_, mountAddedHandler_);
    g_object_unref(volumeMonitor_);
  }
}

void AppDelegate::activate() {
  if (launched_) {
    if (!terminating_) showWindow();
    return;
  }
  launched_ = true;
  launch();
}

void AppDelegate::launch() {
  buildMenu();
  // The bridge made its update controller with it; nothing else to create here.
  volumeMonitor_ = g_volume_monitor_get();
  mountAddedHandler_ =
      g_signal_connect(volumeMonitor_, "mount-added", G_CALLBACK(+[](GVolumeMonitor*, GMount* mount, gpointer self) {
                         static_cast<AppDelegate*>(self)->volumeMounted(mount);
                       }),
                       this);
  configureWebView();
  buildWindow();
  loadInterface();
}

void AppDelegate::buildMenu() {
  GActionMap* actions = G_ACTION_MAP(application_);
  addAction(actions, "about", [this] { about(); });
  addAction(actions, "hide", [this] {
    if (window_ != nullptr) gtk_window_minimize(window_);
  });
  addAction(actions, "quit", [this] { requestQuit(); });
  const std::pair<const char*, const char*> editing[] = {{"undo", WEBKIT_EDITING_COMMAND_UNDO},
                                                         {"cut", WEBKIT_EDITING_COMMAND_CUT},
                                                         {"copy", WEBKIT_EDITING_COMMAND_COPY},
                                                         {"paste", WEBKIT_EDITING_COMMAND_PASTE},
                                                         {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  for (const auto& [name, command] : editing) {
    const std::string text = command;
    addAction(actions, name, [this, text] {
      if (webView_ != nullptr) webkit_web_view_execute_editing_command(webView_, text.c_str());
    });
  }
  addAction(actions, "zoom-in", [this] { zoomBy(kZoomStep); });
  addAction(actions, "zoom-out", [this] { zoomBy(-kZoomStep); });
  addAction(actions, "reset-zoom", [this] { resetZoom(); });
  addAction(actions, "minimize", [this] {
    if (window_ != nullptr) gtk_window_minimize(window_);
  });
  addAction(actions, "show-window", [this] { showWindow(); });

  const std::pair<const char*, std::vector<const char*>> accels[] = {
      {"app.hide", {"<Control>h"}},
      {"app.quit", {"<Control>q"}},
      {"app.undo", {"<Control>z"}},
      {"app.cut", {"<Control>x"}},
      {"app.copy", {"<Control>c"}},
      {"app.paste", {"<Control>v"}},
      {"app.zoom-in", {"<Control>plus", "<Control>equal", "<Control>KP_Add"}},
      {"app.zoom-out", {"<Control>minus", "<Control>KP_Subtract"}},
      {"app.reset-zoom", {"<Control>0", "<Control>KP_0"}},
      {"app.minimize", {"<Control>m"}},
      {"app.show-window", {"<Control>1"}}};
  for (const auto& [action, keys] : accels) {
    std::vector<const char*> list = keys;
    list.push_back(nullptr);
    gtk_application_set_accels_for_action(application_, action, list.data());
  }

  GMenu* bar = g_menu_new();
  GMenu* appMenu = g_menu_new();
  GMenu* section = g_menu_new();
  appendItem(section, "关于Tavrin", "app.about");
  g_menu_append_section(appMenu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
  section = g_menu_new();
  appendItem(section, "隐藏Tavrin", "app.hide");
  g_menu_append_section(appMenu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
  section = g_menu_new();
  appendItem(section, "退出Tavrin", "app.quit");
  g_menu_append_section(appMenu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
  g_menu_append_submenu(bar, "Tavrin", G_MENU_MODEL(appMenu));
  g_object_unref(appMenu);

  GMenu* edit = g_menu_new();
  appendItem(edit, "撤销", "app.undo");
  appendItem(edit, "剪切", "app.cut");
  appendItem(edit, "复制", "app.copy");
  appendItem(edit, "粘贴", "app.paste");
  appendItem(edit, "全选", "app.select-all");
  g_menu_append_submenu(bar, "编辑", G_MENU_MODEL(edit));
  g_object_unref(edit);

  GMenu* view = g_menu_new();
  appendItem(view, "放大界面", "app.zoom-in");
  appendItem(view, "缩小界面", "app.zoom-out");
  appendItem(view, "实际大小", "app.reset-zoom");
  g_menu_append_submenu(bar, "显示", G_MENU_MODEL(view));
  g_object_unref(view);

  GMenu* windowMenu = g_menu_new();
  appendItem(windowMenu, "最小化", "app.minimize");
  appendItem(windowMenu, "显示Tavrin", "app.show-window");
  g_menu_append_submenu(bar, "窗口", G_MENU_MODEL(windowMenu));
  g_object_unref(windowMenu);

  gtk_application_set_menubar(application_, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

void AppDelegate::configureWebView() {
  WebKitWebContext* context = webkit_web_context_get_default();
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    connect(
        context, "automation-started",
        +[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, "Tavrin");
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          // WebDriver drives the app's own view rather than a new one.
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                             return static_cast<AppDelegate*>(self)->webView_;
                           }),
                           self);
        },
        this);
  }

  contentManager_ = webkit_user_content_manager_new();
  connect(
      contentManager_, "script-message-with-reply-received::native",
      +[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
        static_cast<AppDelegate*>(self)->receiveMessage(value, reply);
        return TRUE;
      },
      this);
  webkit_user_content_manager_register_script_message_handler_with_reply(contentManager_, "native", nullptr);
  for (const std::string& source : {std::string(kBootErrorScript), tokenScript(token_)}) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, script);
    webkit_user_script_unref(script);
  }

  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contentManager_,
                                          "is-controlled-by-automation", options_.automation, nullptr));
  g_object_ref_sink(webView_);
  WebKitSettings* settings = webkit_web_view_get_settings(webView_);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // File URLs have opaque origins, so without this every start-up error of the page reads
  // "Script error." and the diagnostic says nothing. The page can read files through the
  // bridge anyway, and the navigation policy keeps every frame inside the interface folder.
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);

  connect(
      webView_, "decide-policy",
      +[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) -> gboolean {
        return static_cast<AppDelegate*>(self)->decidePolicy(decision, type);
      },
      this);
  connect(
      webView_, "load-failed",
      +[](WebKitWebView*, WebKitLoadEvent, const char*, GError* error, gpointer self) -> gboolean {
        static_cast<AppDelegate*>(self)->loadFailed(error);
        return TRUE;
      },
      this);
  connect(
      webView_, "script-dialog",
      +[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) -> gboolean {
        return static_cast<AppDelegate*>(self)->scriptDialog(dialog);
      },
      this);
  connect(
      webView_, "run-file-chooser",
      +[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) -> gboolean {
        return static_cast<AppDelegate*>(self)->runFileChooser(request);
      },
      this);
  connect(
      webView_, "web-process-terminated",
      +[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
        static_cast<AppDelegate*>(self)->webProcessTerminated();
      },
      this);
  // WebDriver ends its session by closing the view: the app ends with it.
  connect(
      webView_, "close", +[](WebKitWebView*, gpointer self) { static_cast<AppDelegate*>(self)->terminate(); }, this);
  connect(
      webkit_web_view_get_network_session(webView_), "download-started",
      +[](WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
        static_cast<AppDelegate*>(self)->downloadStarted(download);
      },
      this);
  attachDropTarget();
}

void AppDelegate::buildWindow() {
  window_ = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
  gtk_window_set_title(window_, "Tavrin");
  gtk_widget_set_size_request(GTK_WIDGET(window_), kMinimumWidth, kMinimumHeight);
  gtk_window_set_default_size(window_, kDefaultWidth, kDefaultHeight);
  restoreWindowState();
  host_.setWindow(window_);
  connect(
      window_, "close-request",
      +[](GtkWindow*, gpointer self) -> gboolean {
        // There is no dock to bring a hidden window back, so closing it means quitting, with
        // the same refusal while work runs.
        static_cast<AppDelegate*>(self)->requestQuit();
        return TRUE;
      },
      this);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_hexpand(GTK_WIDGET(webView_), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(webView_), TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(webView_));

  // The startup panel covers the page; the page stays mapped under it so its timers run.
  startupBackdrop_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(startupBackdrop_, "background");
  gtk_widget_set_halign(startupBackdrop_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(startupBackdrop_, GTK_ALIGN_FILL);
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 20);
  gtk_widget_set_size_request(panel, 480, -1);
  gtk_widget_set_halign(panel, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(panel, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(panel, TRUE);
  startupLabel_ = gtk_label_new(kLoadingText);
  gtk_label_set_wrap(GTK_LABEL(startupLabel_), TRUE);
  gtk_label_set_justify(GTK_LABEL(startupLabel_), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(startupLabel_), 30);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_size_new(18 * PANGO_SCALE));
  gtk_label_set_attributes(GTK_LABEL(startupLabel_), attributes);
  pango_attr_list_unref(attributes);
  retryButton_ = gtk_button_new_with_label("重新加载");
  gtk_widget_set_halign(retryButton_, GTK_ALIGN_CENTER);
  connect(
      retryButton_, "clicked", +[](GtkButton*, gpointer self) { static_cast<AppDelegate*>(self)->loadInterface(); },
      this);
  GtkWidget* diagnosticButton = gtk_button_new_with_label("查看启动诊断");
  gtk_widget_set_halign(diagnosticButton, GTK_ALIGN_CENTER);
  connect(
      diagnosticButton, "clicked",
      +[](GtkButton*, gpointer self) { static_cast<AppDelegate*>(self)->showStartupDiagnostic(); }, this);
  gtk_box_append(GTK_BOX(panel), startupLabel_);
  gtk_box_append(GTK_BOX(panel), retryButton_);
  gtk_box_append(GTK_BOX(panel), diagnosticButton);
  gtk_box_append(GTK_BOX(startupBackdrop_), panel);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), startupBackdrop_);

  gtk_window_set_child(window_, overlay);
  gtk_window_present(window_);
}

void AppDelegate::restoreWindowState() {
  const auto state = bridge_->settings().object(kWindowStateKey);
  if (!state) return;
  const auto width = state->find("width");
  const auto height = state->find("height");
  if (width != state->end() && height != state->end() && width->is_number_integer() && height->is_number_integer()) {
    const int w = std::clamp(width->get<int>(), kMinimumWidth, 16384);
    const int h = std::clamp(height->get<int>(), kMinimumHeight, 16384);
    gtk_window_set_default_size(window_, w, h);
  }
  const auto maximized = state->find("maximized");
  if (maximized != state->end() && maximized->is_boolean() && maximized->get<bool>()) gtk_window_maximize(window_);
}

void AppDelegate::saveWindowState() {
  if (window_ == nullptr) return;
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window_, &width, &height);
  if (width <= 0 || height <= 0) return;
  try {
    Settings(bridge_->settings().folder())
        .set(kWindowStateKey,
             {{"width", width}, {"height", height}, {"maximized", gtk_window_is_maximized(window_) != 0}});
  } catch (const Error&) {
    // The window opens at its default size next time.
  }
}

void AppDelegate::about() {
  showAlert("Tavrin", "版本 " + applicationVersion() + "\n\n本地导片与双向找片。复制后 SHA-256 校验，不删除原片。",
            {"知道了"});
}

void AppDelegate::zoomBy(double step) {
  if (webView_ == nullptr) return;
  const double current = webkit_web_view_get_zoom_level(webView_);
  // Rounded to the step, so ten steps do not drift away from the limits.
  const double next = std::round((current + step) * 10) / 10;
  webkit_web_view_set_zoom_level(webView_, std::clamp(next, kZoomMin, kZoomMax));
  reportStatus("zoom", coordinateText(webkit_web_view_get_zoom_level(webView_)));
}

void AppDelegate::resetZoom() {
  if (webView_ == nullptr) return;
  webkit_web_view_set_zoom_level(webView_, 1.0);
  reportStatus("zoom", coordinateText(webkit_web_view_get_zoom_level(webView_)));
}

void AppDelegate::showWindow() {
  if (window_ == nullptr) return;
  gtk_window_present(window_);
  reportStatus("present");
}

void AppDelegate::requestQuit() {
  if (terminating_) return;
  if (bridge_->workRunning()) {
    showAlert(kUnableTitle, "照片正在复制或扫描，请先停止任务并等待结束，再退出Tavrin。", {"好"});
    return;
  }
  terminate();
}

void AppDelegate::terminate() {
  if (terminating_) return;
  terminating_ = true;
  saveWindowState();
  if (volumeMonitor_ != nullptr) g_signal_handler_disconnect(volumeMonitor_, mountAddedHandler_);
  mountAddedHandler_ = 0;
  if (volumeMonitor_ != nullptr) g_clear_object(&volumeMonitor_);
  stopStartupTimer();
  if (webView_ != nullptr) {
    webkit_web_view_stop_loading(webView_);
    g_signal_handlers_disconnect_by_data(webView_, this);
  }
  if (contentManager_ != nullptr)
    webkit_user_content_manager_unregister_script_message_handler(contentManager_, "native", nullptr);
  if (window_ != nullptr) gtk_window_destroy(window_);
  window_ = nullptr;
  host_.setWindow(nullptr);
  if (webView_ != nullptr) g_clear_object(&webView_);
  g_application_quit(G_APPLICATION(application_));
}

// Interface loading and the startup watchdog.

void AppDelegate::loadInterface() {
  stopStartupTimer();
  ++loadGeneration_;
  gtk_label_set_text(GTK_LABEL(startupLabel_), kLoadingText);
  gtk_widget_set_visible(retryButton_, FALSE);
  showStartupPanel(true);
  reportStatus("loading");
  std::string document;
  try {
    if (!resources_) throw Error(kStartupDomain, 2, "interface folder not found");
    document = interfaceHTML(*resources_);
  } catch (const Error& error) {
    startupFailed("安装包中的界面文件无法读取。请重新安装完整的Tavrin。", describeError(error));
    return;
  }
  gchar* folderUri = g_filename_to_uri(resources_->c_str(), nullptr, nullptr);
  const std::string base = std::string(folderUri != nullptr ? folderUri : "file:///") + "/";
  g_free(folderUri);
  webkit_web_view_load_html(webView_, document.c_str(), base.c_str());
  startupDeadline_ = g_get_monotonic_time() + std::chrono::microseconds(options_.startupDeadline).count();
  startupTimer_ = g_timeout_add(
      1000,
      +[](gpointer self) -> gboolean {
        static_cast<AppDelegate*>(self)->checkStartup();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void AppDelegate::checkStartup() {
  if (startupTimer_ == 0 || webView_ == nullptr) return;
  struct Probe {
    AppDelegate* self;
    unsigned generation;
  };
  webkit_web_view_evaluate_javascript(
      webView_, kProbeScript, -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        probe->self->probeAnswered(probe->generation, value, error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
      },
      new Probe{this, loadGeneration_});
}

void AppDelegate::probeAnswered(unsigned generation, JSCValue* value, const GError* error) {
  if (generation != loadGeneration_ || startupTimer_ == 0 || terminating_) return;
  if (value != nullptr && jsc_value_is_object(value)) {
    JSCValue* ready = jsc_value_object_get_property(value, "ready");
    const bool isReady = jsc_value_is_boolean(ready) && jsc_value_to_boolean(ready);
    g_object_unref(ready);
    if (isReady) return startupReady();
    JSCValue* bootError = jsc_value_object_get_property(value, "error");
    std::string text;
    if (jsc_value_is_string(bootError)) {
      gchar* chars = jsc_value_to_string(bootError);
      text = chars;
      g_free(chars);
    }
    g_object_unref(bootError);
    if (!text.empty()) return startupFailed("Tavrin界面未能启动。请重试；如仍失败，请把启动诊断交给售后。", text);
  }
  if (g_get_monotonic_time() >= startupDeadline_)
    startupFailed("打开Tavrin超时。请重试；如仍失败，请把启动诊断交给售后。",
                  error != nullptr ? std::string(error->message) : "Startup timed out");
}

void AppDelegate::startupReady() {
  stopStartupTimer();
  showStartupPanel(false);
  gtk_widget_grab_focus(GTK_WIDGET(webView_));
  reportStatus("ready");
  std::vector<std::string> pending;
  pending.swap(pendingMountedVolumes_);
  for (const std::string& path : pending) sendMountedVolume(path);
}

void AppDelegate::startupFailed(const std::string& message, const std::string& detail) {
  stopStartupTimer();
  showStartupPanel(true);
  gtk_label_set_text(GTK_LABEL(startupLabel_), message.c_str());
  gtk_widget_set_visible(retryButton_, TRUE);
  gtk_widget_grab_focus(retryButton_);
  writeStartupDiagnostic(detail);
  reportStatus("failed", message);
}

void AppDelegate::stopStartupTimer() {
  if (startupTimer_ != 0) g_source_remove(startupTimer_);
  startupTimer_ = 0;
}

void AppDelegate::showStartupPanel(bool shown) {
  gtk_widget_set_visible(startupBackdrop_, shown);
  gtk_widget_set_opacity(GTK_WIDGET(webView_), shown ? 0 : 1);
  gtk_widget_set_can_target(GTK_WIDGET(webView_), !shown);
  gtk_widget_set_can_focus(GTK_WIDGET(webView_), !shown);
}

void AppDelegate::showStartupDiagnostic() { showItemInFileManager(startupDiagnosticPath()); }

// The page's door.

void AppDelegate::receiveMessage(JSCValue* envelope, WebKitScriptMessageReply* reply) {
  // Holds the reply until the bridge answers, maybe after this signal has returned.
  struct PendingReply {
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(envelope));

  ScriptMessage message;
  message.mainFrame = false;
  if (jsc_value_is_object(envelope)) {
    JSCValue* token = jsc_value_object_get_property(envelope, "token");
    if (jsc_value_is_string(token)) {
      gchar* text = jsc_value_to_string(token);
      message.mainFrame = token_ == text;
      g_free(text);
    }
    g_object_unref(token);
    JSCValue* body = jsc_value_object_get_property(envelope, "message");
    message.body = jsonOf(body).value_or(Json());
    g_object_unref(body);
  }
  bridge_->receive(message, [pending](Reply answer) {
    if (!answer.ok()) {
      webkit_script_message_reply_return_error_message(pending->reply, answer.error().c_str());
      return;
    }
    const std::string text = dumpReplyJson(answer.value());
    JSCValue* value = jsc_value_new_from_json(pending->context, text.c_str());
    if (value == nullptr) {
      webkit_script_message_reply_return_error_message(pending->reply, "内部错误");
      return;
    }
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  });
}

bool AppDelegate::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr || uri[0] == '\0') {
    webkit_policy_decision_ignore(decision);
  } else if (g_str_has_prefix(uri, "blob:")) {
    // The page's sample list is offered as a blob link (in this window or a new one); any
    // other blob would leave the folder.
    webkit_policy_decision_download(decision);
  } else if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // A new window is never opened, not even for a page of our own.
    webkit_policy_decision_ignore(decision);
  } else if (resources_ && navigationAllowed(uri, *resources_)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return true;
}

void AppDelegate::downloadStarted(WebKitDownload* download) {
  connect(
      download, "decide-destination",
      +[](WebKitDownload* download, const char* name, gpointer self) -> gboolean {
        return static_cast<AppDelegate*>(self)->decideDownloadDestination(download, name);
      },
      this);
  connect(
      download, "failed",
      +[](WebKitDownload*, GError* error, gpointer self) { static_cast<AppDelegate*>(self)->downloadFailed(error); },
      this);
}

bool AppDelegate::decideDownloadDestination(WebKitDownload* download, const char* suggestedName) {
  std::string name = suggestedName != nullptr ? suggestedName : "";
  name = name.substr(name.rfind('/') + 1);
  g_object_ref(download);
  reportStatus("panel", "保存示例选片清单");
  host_.showSavePanel("保存示例选片清单", SavePanelOptions{name, "text/csv"},
                      [download](std::optional<std::string> path) {
                        if (path) {
                          // The panel has asked about replacing an existing file.
                          webkit_download_set_allow_overwrite(download, TRUE);
                          webkit_download_set_destination(download, path->c_str());
                        } else {
                          webkit_download_cancel(download);
                        }
                        g_object_unref(download);
                      });
  return true;
}

void AppDelegate::downloadFailed(const GError* error) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  showAlert(kUnableTitle, std::string("清单保存失败：") + error->message, {"好"});
}

void AppDelegate::loadFailed(const GError* error) {
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return;
  startupFailed("界面加载失败，请重试。", describeGError(error));
}

bool AppDelegate::scriptDialog(WebKitScriptDialog* dialog) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_CONFIRM) return false;
  webkit_script_dialog_ref(dialog);
  showAlert("请确认操作", webkit_script_dialog_get_message(dialog), {"继续", "取消"}, [dialog](int button) {
    webkit_script_dialog_confirm_set_confirmed(dialog, button == 0);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  });
  return true;
}

bool AppDelegate::runFileChooser(WebKitFileChooserRequest* request) {
  OpenPanelOptions options;
  options.chooseFolders = false;
  options.chooseFiles = true;
  options.multiple = webkit_file_chooser_request_get_select_multiple(request);
  options.createFolders = false;
  options.title = "选择照片或选片名单";
  g_object_ref(request);
  host_.showOpenPanel(options, [request](std::vector<std::string> paths) {
    if (paths.empty()) {
      webkit_file_chooser_request_cancel(request);
    } else {
      std::vector<const char*> list;
      for (const auto& path : paths) list.push_back(path.c_str());
      list.push_back(nullptr);
      webkit_file_chooser_request_select_files(request, list.data());
    }
    g_object_unref(request);
  });
  return true;
}

void AppDelegate::webProcessTerminated() {
  if (terminating_) return;
  showAlert("界面进程已停止", "可以重新加载界面。后台复制继续进行，重载后可查看任务；未保存的输入可能丢失。",
            {"重新加载", "取消"}, [this](int button) {
              if (button == 0 && !terminating_) loadInterface();
            });
}

void AppDelegate::evaluate(const std::string& script) {
  if (webView_ == nullptr) return;
  webkit_web_view_evaluate_javascript(webView_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Mount notices.

void AppDelegate::volumeMounted(GMount* mount) {
  if (terminating_ || webView_ == nullptr) return;
  const auto preferences = bridge_->settings().object("TavrinPreferences").value_or(Json::object());
  const auto isFalse = [&](const char* key) {
    const auto value = preferences.find(key);
    return value != preferences.end() && value->is_boolean() && !value->get<bool>();
  };
  if (isFalse("cardReminder") && isFalse("cardAutoScan")) return;
  const auto path = cardVolumePath(mount, options_.cardMounts);
  if (!path) return;
  if (startupTimer_ != 0) {
    pendingMountedVolumes_.push_back(*path);
  } else {
    sendMountedVolume(*path);
  }
}

void AppDelegate::sendMountedVolume(const std::string& path) {
  showWindow();
  reportStatus("volume", path);
  evaluate(volumeMountedScript(path));
}

// Drops.

void AppDelegate::attachDropTarget() {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_drop_target_set_preload(target, TRUE);
  // Capture phase: before the web view's own drop handling.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  const auto hover = +[](GtkDropTarget* target, double x, double y, gpointer self) -> GdkDragAction {
    return static_cast<AppDelegate*>(self)->dragHover(target, x, y);
  };
  connect(target, "enter", hover, this);
  connect(target, "motion", hover, this);
  connect(
      target, "leave",
      +[](GtkDropTarget*, gpointer self) { static_cast<AppDelegate*>(self)->evaluate(dragClearScript()); }, this);
  connect(
      target, "drop",
      +[](GtkDropTarget*, const GValue* value, double x, double y, gpointer self) -> gboolean {
        return static_cast<AppDelegate*>(self)->drop(value, x, y);
      },
      this);
  gtk_widget_add_controller(GTK_WIDGET(webView_), GTK_EVENT_CONTROLLER(target));
}

namespace {

std::vector<std::string> droppedPaths(const GValue* value) {
  std::vector<std::string> paths;
  if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
  GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
  for (GSList* item = files; item != nullptr; item = item->next) {
    // Files that are not local (web addresses) have no path and are skipped.
    if (char* path = g_file_get_path(G_FILE(item->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_slist_free(files);
  return paths;
}

}  // namespace

GdkDragAction AppDelegate::dragHover(GtkDropTarget* target, double x, double y) {
  const GValue* value = gtk_drop_target_get_value(target);
  // Until the list has arrived the drag is taken on trust; a list without files is refused.
  if (value != nullptr && droppedPaths(value).empty()) return GdkDragAction(0);
  const double zoom = webkit_web_view_get_zoom_level(webView_);
  evaluate(dragHoverScript(x / zoom, y / zoom));
  return GDK_ACTION_COPY;
}

bool AppDelegate::drop(const GValue* value, double x, double y) {
  const auto paths = droppedPaths(value);
  if (paths.empty()) return false;
  const double zoom = webkit_web_view_get_zoom_level(webView_);
  evaluate(dropScript(paths, x / zoom, y / zoom));
  return true;
}

// Alerts.

void AppDelegate::showAlert(const std::string& title, const std::string& text, std::vector<std::string> buttons,
                            std::function<void(int)> done) {
  reportStatus("alert", title);
  GtkWidget* dialog = gtk_message_dialog_new(window_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  for (std::size_t i = 0; i < buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
        auto* finish = static_cast<std::function<void(int)>*>(data);
        const auto callback = std::move(*finish);
        *finish = nullptr;
        gtk_window_destroy(GTK_WINDOW(dialog));
        if (callback) callback(response >= 0 ? response : -1);
      }),
      new std::function<void(int)>(std::move(done)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void(int)>*>(data); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

void AppDelegate::reportStatus(const std::string& what, const std::string& text) {
  if (!options_.statusFile) return;
  const int fd = open(options_.statusFile->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const long long ms = (g_get_monotonic_time() - startedAt_) / 1000;
  const std::string line = std::to_string(ms) + "\t" + what + "\t" + text + "\n";
  [[maybe_unused]] const auto written = write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace tavrin
