// tavrin: the application. One instance per user session (studio.tavrin): starting it again
// brings the running window to the front. The options are for WebDriver and tests
// (app/app_options.h).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_delegate.h"
#include "app/app_options.h"
#include "app/object_ref.h"
#include "app/web_view_setup.h"
#include "bridge/system_info.h"

int main(int argc, char** argv) {
  const auto options = tavrin::parseAppOptions(argc, argv);
  if (!options) {
    std::fputs(tavrin::kAppUsage, stderr);
    return 2;
  }
  if (options->version) {
    std::printf("Tavrin %s\n", tavrin::applicationVersion().c_str());
    return 0;
  }
  tavrin::paintOnProcessorWithoutGpu();
  if (!gtk_init_check()) {
    std::fputs(
        "tavrin: no graphical display could be opened (DISPLAY or WAYLAND_DISPLAY).\n"
        "Start Tavrin from a desktop session; for a test without a screen use: xvfb-run -a tavrin\n",
        stderr);
    return 1;
  }
  // Under WebDriver each session is an app of its own, never a window of a running one.
  const GApplicationFlags flags = options->automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  const auto application = tavrin::GObjectRef<GtkApplication>::adopt(gtk_application_new("studio.tavrin", flags));
  // Made at startup, which only the first instance sees: a second start hands over to it
  // without building a bridge of its own.
  static std::unique_ptr<tavrin::AppDelegate> delegate;
  static tavrin::AppOptions appOptions = *options;
  g_signal_connect(application.get(), "startup", G_CALLBACK(+[](GApplication* app, gpointer) {
                     delegate = std::make_unique<tavrin::AppDelegate>(GTK_APPLICATION(app), appOptions);
                   }),
                   nullptr);
  g_signal_connect(application.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer) {
                     if (delegate) delegate->activate();
                   }),
                   nullptr);
  // A session that ends, or a terminal's interrupt, quits at once, without the check for
  // running work, with the window's size kept.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        +[](gpointer) -> gboolean {
          if (delegate) {
            delegate->terminate();
          } else {
            std::exit(1);
          }
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  // The options were read above; GApplication sees only the program name.
  char* programOnly[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(application.get()), 1, programOnly);
  delegate.reset();
  return status;
}
