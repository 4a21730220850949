/*
 * Polls a loading page and reports one verdict for each watch that is not stopped first. A timer
 * sends a script to the page every second; its answer comes back asynchronously to answered(),
 * which calls the ready callback, fails, or leaves the watch running for the next probe. start()
 * and stop() both advance the generation, which ties each answer to the watch that asked.
 * recordBootErrors() must have been called before the page loads, or the probe finds no error to
 * report.
 */
#include "app/startup_watchdog.h"

#include <memory>
#include <utility>

#include "app/object_ref.h"
#include "app/web_view_setup.h"

namespace tavrin {
namespace {

// The parentheses make the braces an object literal instead of a block. `ready` needs a real true,
// and a missing error becomes "".
constexpr const char* kProbeScript = "({ready:window.__tavrinReady===true,error:window.__tavrinBootError||''})";
constexpr const char* kBootErrorScript =
    "window.addEventListener('error',function(e){window.__tavrinBootError=e.message||'Script failed'});";

struct Probe {
  StartupWatchdog* watchdog;
  // The watch's number when the probe was sent, compared when its answer arrives.
  unsigned generation;
};

std::string stringProperty(JSCValue* object, const char* name) {
  const auto value = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!jsc_value_is_string(value.get())) return "";
  gchar* chars = jsc_value_to_string(value.get());
  std::string text = chars;
  g_free(chars);
  return text;
}

bool isTrue(JSCValue* object, const char* name) {
  const auto value = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  // The type is tested first, as conversion alone would turn other values, such as a non-empty
  // string, into true.
  return jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
}

}  // namespace

StartupWatchdog::StartupWatchdog(std::function<void()> ready,
                                 std::function<void(const std::string&, const std::string&)> failed)
    : ready_(std::move(ready)), failed_(std::move(failed)) {}

void StartupWatchdog::recordBootErrors(WebKitUserContentManager* contentManager) {
  addStartScript(contentManager, kBootErrorScript);
}

void StartupWatchdog::start(WebKitWebView* view, std::chrono::milliseconds deadline) {
  stop();
  view_ = view;
  // Monotonic time is in microseconds, so a deadline of 2500 ms adds 2,500,000. Probes leave after
  // about 1, 2 and 3 s; with prompt answers the timeout is reported at the third.
  deadline_ = g_get_monotonic_time() + std::chrono::microseconds(deadline).count();
  timer_ = g_timeout_add(
      1000,
      +[](gpointer self) -> gboolean {
        static_cast<StartupWatchdog*>(self)->probe();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void StartupWatchdog::stop() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
  // Advances even when no timer runs, so no answer still under way matches a later watch.
  ++generation_;
}

void StartupWatchdog::probe() {
  webkit_web_view_evaluate_javascript(
      view_, kProbeScript, -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
        GError* error = nullptr;
        const auto value = GObjectRef<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
        probe->watchdog->answered(probe->generation, value.get(), error);
        if (error != nullptr) g_error_free(error);
      },
      new Probe{this, generation_});
}

void StartupWatchdog::answered(unsigned generation, JSCValue* value, const GError* error) {
  if (generation != generation_ || timer_ == 0) return;
  if (value != nullptr && jsc_value_is_object(value)) {
    if (isTrue(value, "ready")) {
      // Stops before the callback, which therefore sees no watch running and may start a new one.
      stop();
      return ready_();
    }
    const std::string bootError = stringProperty(value, "error");
    if (!bootError.empty()) return fail("Tavrin界面未能启动。请重试；如仍失败，请把启动诊断交给售后。", bootError);
  }
  // Tested after ready and error, so a page that reports ready past the deadline still succeeds. A
  // failed evaluation alone does not end the watch; its message only becomes the detail on
  // timeout.
  if (g_get_monotonic_time() >= deadline_)
    fail("打开Tavrin超时。请重试；如仍失败，请把启动诊断交给售后。",
         error != nullptr ? std::string(error->message) : "Startup timed out");
}

void StartupWatchdog::fail(const std::string& message, const std::string& detail) {
  stop();
  failed_(message, detail);
}

}  // namespace tavrin
