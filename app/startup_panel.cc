/*
 * Builds the startup panel and switches between its states. Loading and failure share one label
 * and one retry button, and both go through cover(), which flips the backdrop and the page
 * together so that only one of them shows and takes input. The constructor selects no state: until
 * one of the three state methods is called, the retry button is visible and the page untouched.
 */
#include "app/startup_panel.h"

#include <utility>

#include "app/gtk_host.h"
#include "app/signal_connection.h"
#include "app/startup_diagnostic.h"

namespace tavrin {
namespace {

constexpr const char* kLoadingText = "正在打开Tavrin…";

GtkWidget* button(const char* label, std::function<void()> clicked) {
  GtkWidget* widget = gtk_button_new_with_label(label);
  gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
  // The wrapper drops the signal's GtkButton argument; the callback lives as long as the button's
  // handler.
  connectSignal<void(GtkButton*)>(widget, "clicked", [clicked = std::move(clicked)](GtkButton*) { clicked(); });
  return widget;
}

}  // namespace

StartupPanel::StartupPanel(GtkWidget* page, std::function<void()> retry)
    : page_(page),
      backdrop_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
      label_(gtk_label_new(kLoadingText)),
      retryButton_(button("重新加载", std::move(retry))) {
  gtk_widget_add_css_class(backdrop_, "background");
  gtk_widget_set_halign(backdrop_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(backdrop_, GTK_ALIGN_FILL);
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 20);
  gtk_widget_set_size_request(panel, 480, -1);
  gtk_widget_set_halign(panel, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(panel, GTK_ALIGN_CENTER);
  // Without this the box would give the panel only its natural height, leaving no room to centre
  // it vertically.
  gtk_widget_set_vexpand(panel, TRUE);
  gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
  gtk_label_set_justify(GTK_LABEL(label_), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(label_), 30);
  PangoAttrList* attributes = pango_attr_list_new();
  // Pango takes sizes in 1/1024 point: 18 points are 18432.
  pango_attr_list_insert(attributes, pango_attr_size_new(18 * PANGO_SCALE));
  gtk_label_set_attributes(GTK_LABEL(label_), attributes);
  pango_attr_list_unref(attributes);
  gtk_box_append(GTK_BOX(panel), label_);
  gtk_box_append(GTK_BOX(panel), retryButton_);
  gtk_box_append(GTK_BOX(panel), button("查看启动诊断", [] { showItemInFileManager(startupDiagnosticPath()); }));
  gtk_box_append(GTK_BOX(backdrop_), panel);
}

void StartupPanel::showLoading() {
  gtk_label_set_text(GTK_LABEL(label_), kLoadingText);
  gtk_widget_set_visible(retryButton_, FALSE);
  cover(true);
}

void StartupPanel::showFailure(const std::string& message) {
  cover(true);
  // Set as plain text, so "<" or "&" in a message shows as it is.
  gtk_label_set_text(GTK_LABEL(label_), message.c_str());
  gtk_widget_set_visible(retryButton_, TRUE);
  // Comes last, when the button is visible and the page can no longer take focus, so the keyboard
  // can retry at once.
  gtk_widget_grab_focus(retryButton_);
}

void StartupPanel::hide() { cover(false); }

void StartupPanel::cover(bool shown) {
  gtk_widget_set_visible(backdrop_, shown);
  // Transparent instead of hidden: hiding would unmap the page. An invisible page could still be
  // clicked or focused, hence the two calls below.
  gtk_widget_set_opacity(page_, shown ? 0 : 1);
  gtk_widget_set_can_target(page_, !shown);
  gtk_widget_set_can_focus(page_, !shown);
}

}  // namespace tavrin
