// Watches a loading page until it says it is ready: each second a probe reads the page's
// ready flag (window.__tavrinReady) and its first uncaught error. An error or the passing
// deadline ends the watch as a failure, with a message for the user and a detail for the
// diagnostic. Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <string>

namespace tavrin {

class StartupWatchdog {
 public:
  StartupWatchdog(std::function<void()> ready,
                  std::function<void(const std::string& message, const std::string& detail)> failed);
  StartupWatchdog(const StartupWatchdog&) = delete;
  StartupWatchdog& operator=(const StartupWatchdog&) = delete;
  ~StartupWatchdog() { stop(); }

  // Has every top-frame document record its first uncaught error for the probe. Before the
  // web view is made.
  static void recordBootErrors(WebKitUserContentManager* contentManager);

  // Starts watching a load just begun in `view`, ending any earlier watch.
  void start(WebKitWebView* view, std::chrono::milliseconds deadline);
  // Ends the watch without a verdict; answers of probes already sent are ignored.
  void stop();
  bool watching() const { return timer_ != 0; }

 private:
  void probe();
  void answered(unsigned generation, JSCValue* value, const GError* error);
  void fail(const std::string& message, const std::string& detail);

  const std::function<void()> ready_;
  const std::function<void(const std::string&, const std::string&)> failed_;
  WebKitWebView* view_ = nullptr;
  guint timer_ = 0;
  gint64 deadline_ = 0;
  // Counts watches, so a probe answer of an earlier load is ignored.
  unsigned generation_ = 0;
};

}  // namespace tavrin
