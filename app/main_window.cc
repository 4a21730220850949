/*
 * Builds the main window and carries its size and maximized state from one run to the next through
 * one settings object. The defaults are set first and saved values laid over them, so a missing or
 * mistyped entry leaves the default standing.
 */
#include "app/main_window.h"

#include <algorithm>

namespace tavrin {
namespace {

constexpr int kDefaultWidth = 1160;
constexpr int kDefaultHeight = 790;
constexpr int kMinimumWidth = 820;
constexpr int kMinimumHeight = 620;
constexpr const char* kWindowStateKey = "TavrinTrialWindow";

void restoreWindowState(GtkWindow* window, const Settings& settings) {
  const auto state = settings.object(kWindowStateKey);
  if (!state) return;
  const auto width = state->find("width");
  const auto height = state->find("height");
  // Width and height count only as a pair of integers; the maximized flag below is read on its
  // own.
  if (width != state->end() && height != state->end() && width->is_number_integer() && height->is_number_integer()) {
    // A saved width of 500 becomes 820, and one of 20000 becomes 16384.
    const int w = std::clamp(width->get<int>(), kMinimumWidth, 16384);
    const int h = std::clamp(height->get<int>(), kMinimumHeight, 16384);
    gtk_window_set_default_size(window, w, h);
  }
  const auto maximized = state->find("maximized");
  if (maximized != state->end() && maximized->is_boolean() && maximized->get<bool>()) gtk_window_maximize(window);
}

}  // namespace

GtkWindow* createMainWindow(GtkApplication* application, const Settings& settings) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(application));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
  gtk_window_set_title(window, "Tavrin");
  gtk_widget_set_size_request(GTK_WIDGET(window), kMinimumWidth, kMinimumHeight);
  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  restoreWindowState(window, settings);
  return window;
}

void saveMainWindowState(GtkWindow* window, const std::string& settingsFolder) {
  if (window == nullptr) return;
  int width = 0;
  int height = 0;
  // GTK 4 keeps the default size in step with the user's resizing but not with maximizing, so this
  // is the size to return to.
  gtk_window_get_default_size(window, &width, &height);
  // No usable size: what was saved earlier stays.
  if (width <= 0 || height <= 0) return;
  try {
    Settings(settingsFolder)
        .set(kWindowStateKey,
             {{"width", width}, {"height", height}, {"maximized", gtk_window_is_maximized(window) != 0}});
  } catch (const Error&) {
    // The window opens at its default size next time.
  }
}

}  // namespace tavrin
