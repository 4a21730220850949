// The panel that covers the page while it starts: "正在打开Tavrin…", or the failure with
// 重新加载 and 查看启动诊断. The page stays mapped under it, so its timers run, but takes no
// input. Main thread only; the widgets belong to the window they are put in.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tavrin {

class StartupPanel {
 public:
  // `page` is the widget covered; `retry` runs on 重新加载.
  StartupPanel(GtkWidget* page, std::function<void()> retry);
  StartupPanel(const StartupPanel&) = delete;
  StartupPanel& operator=(const StartupPanel&) = delete;

  // The panel, to be laid over the page.
  GtkWidget* widget() const { return backdrop_; }

  void showLoading();
  void showFailure(const std::string& message);
  void hide();

 private:
  void cover(bool shown);

  GtkWidget* page_;
  GtkWidget* backdrop_;
  GtkWidget* label_;
  GtkWidget* retryButton_;
};

}  // namespace tavrin
