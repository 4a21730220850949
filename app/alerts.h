// Alerts modal to the main window: a title, a text and buttons, each shown one reported to the
// test status. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "app/status_report.h"

namespace tavrin {

// The title of an alert about something that cannot be done now.
inline constexpr const char* kUnableTitle = "暂时无法完成";

class Alerts {
 public:
  explicit Alerts(const StatusReport& status) : status_(status) {}

  // The window the alerts belong to; null before it exists and after it has gone.
  void setWindow(GtkWindow* window) { window_ = window; }

  // `done` gets the index of the button pressed, or -1 when the alert is closed otherwise.
  void show(const std::string& title, const std::string& text, std::vector<std::string> buttons,
            std::function<void(int)> done = nullptr);

 private:
  const StatusReport& status_;
  GtkWindow* window_ = nullptr;
};

}  // namespace tavrin
