// The application's window: its title, its smallest and default size, and the size and
// maximized state it had when last quit (kept in settings). Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "bridge/settings.h"

namespace tavrin {

// A window of `application` with the menu bar, at the size kept in `settings`, not yet shown.
GtkWindow* createMainWindow(GtkApplication* application, const Settings& settings);

// Keeps the window's size for the next run in the settings of `settingsFolder`. Best effort:
// when it cannot be written the window opens at its default size next time.
void saveMainWindowState(GtkWindow* window, const std::string& settingsFolder);

}  // namespace tavrin
