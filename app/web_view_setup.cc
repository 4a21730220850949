#include "app/web_view_setup.h"

#include <utility>

#include "app/signal_connection.h"

namespace tavrin {

void paintOnProcessorWithoutGpu() {
  bool renderNode = false;
  if (GDir* devices = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(devices))
      if (g_str_has_prefix(name, "renderD")) renderNode = true;
    g_dir_close(devices);
  }
  // Without a GPU WebKit's tile painting "on the GPU" runs in a GL emulated on the processor,
  // whose painting threads keep tens of MB each after a big list was drawn; painting on the
  // processor directly is as fast there and keeps none. A setting of the user's own stays.
  if (!renderNode) g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
}

GObjectRef<WebKitWebContext> createWebContext() {
  // The page process keeps what a big card made it allocate after the card is gone: freed C
  // heap its allocator never hands back. WebKit hands it back under memory pressure, which it
  // only looks for when told a limit. Idle, the page's anonymous memory is about 110 MB (60 MB
  // painting on the processor): from 180 MB (0.45 of the limit) it trims its heaps and empties
  // its caches, from 220 MB (0.55) it also drops decoded images and compiled script, checked
  // every 5 s; a page over either with nothing to give back stays as it is (never killed).
  constexpr guint kMemoryLimitMb = 400;
  constexpr double kReleaseFreedShare = 0.45;
  constexpr double kCollectGarbageShare = 0.55;
  constexpr double kCheckSeconds = 5;
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kReleaseFreedShare);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kCollectGarbageShare);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kCheckSeconds);
  auto context = GObjectRef<WebKitWebContext>::adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr)));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

GObjectRef<WebKitWebView> createWebView(WebKitWebContext* context, WebKitUserContentManager* contentManager,
                                        bool automation) {
  auto view = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                     contentManager, "is-controlled-by-automation", automation, nullptr))));
  WebKitSettings* settings = webkit_web_view_get_settings(view.get());
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // File URLs have opaque origins, so without this every start-up error of the page reads
  // "Script error." and the diagnostic says nothing. The page can read files through the
  // bridge anyway, and the navigation policy keeps every frame inside the interface folder.
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  return view;
}

void allowAutomation(WebKitWebContext* context, std::function<WebKitWebView*()> view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  connectSignal<void(WebKitWebContext*, WebKitAutomationSession*)>(
      context, "automation-started", [view = std::move(view)](WebKitWebContext*, WebKitAutomationSession* session) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "Tavrin");
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        connectSignal<WebKitWebView*(WebKitAutomationSession*)>(session, "create-web-view",
                                                                [view](WebKitAutomationSession*) { return view(); });
      });
}

void addStartScript(WebKitUserContentManager* contentManager, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(contentManager, script);
  webkit_user_script_unref(script);
}

void runPageScript(WebKitWebView* view, const std::string& script) {
  if (view == nullptr) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tavrin
