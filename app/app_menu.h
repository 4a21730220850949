// The menu bar (Tavrin, 编辑, 显示, 窗口), the application actions behind it and their keys.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace tavrin {

struct MenuActions {
  std::function<void()> about;
  std::function<void()> minimize;
  std::function<void()> quit;
  // A WebKit editing command (WEBKIT_EDITING_COMMAND_COPY and the like).
  std::function<void(const char* command)> edit;
  std::function<void(double step)> zoomBy;
  std::function<void()> resetZoom;
  std::function<void()> showWindow;
};

// The step 放大界面 and 缩小界面 change the zoom level by.
inline constexpr double kZoomStep = 0.1;

void installAppMenu(GtkApplication* application, MenuActions actions);

}  // namespace tavrin
