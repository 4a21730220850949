/*
 * Turns a drag of files over the web view into scripts run in the page. One GTK drop target
 * receives the signals: entering and moving run the hover script and tell GTK whether a drop would
 * be accepted, leaving runs the clear script, and dropping sends the paths. Hover and drop read
 * the list through the same helper, so a list without local files is refused by both.
 */
#include "app/page_drop_target.h"

#include <string>
#include <vector>

#include "app/page_events.h"
#include "app/signal_connection.h"
#include "app/web_view_setup.h"

namespace tavrin {
namespace {

// Null, a value of another type and a list without local files all give an empty result, so
// callers need only test for that.
std::vector<std::string> droppedPaths(const GValue* value) {
  std::vector<std::string> paths;
  if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
  GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
  for (GSList* item = files; item != nullptr; item = item->next) {
    // Files that are not local (web addresses) have no path and are skipped.
    if (char* path = g_file_get_path(G_FILE(item->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  // Frees the list cells only, as the files belong to the value.
  g_slist_free(files);
  return paths;
}

GdkDragAction hover(WebKitWebView* view, GtkDropTarget* target, double x, double y) {
  const GValue* value = gtk_drop_target_get_value(target);
  // Until the list has arrived the drag is taken on trust; a list without files is refused.
  if (value != nullptr && droppedPaths(value).empty()) return GdkDragAction(0);
  // GTK gives widget coordinates, the page counts in its own zoomed units: at zoom 1.5, x = 300
  // becomes 200.
  const double zoom = webkit_web_view_get_zoom_level(view);
  runPageScript(view, dragHoverScript(x / zoom, y / zoom));
  return GDK_ACTION_COPY;
}

gboolean drop(WebKitWebView* view, const GValue* value, double x, double y) {
  const auto paths = droppedPaths(value);
  if (paths.empty()) return FALSE;
  const double zoom = webkit_web_view_get_zoom_level(view);
  runPageScript(view, dropScript(paths, x / zoom, y / zoom));
  return TRUE;
}

}  // namespace

void attachDropTarget(WebKitWebView* view) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  // Fetches the list while the drag still hovers; otherwise hover() would see null until the drop
  // and refuse nothing.
  gtk_drop_target_set_preload(target, TRUE);
  // Capture phase: before the web view's own drop handling.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  for (const char* signal : {"enter", "motion"})
    connectSignal<GdkDragAction(GtkDropTarget*, double, double)>(
        target, signal, [view](GtkDropTarget* target, double x, double y) { return hover(view, target, x, y); });
  connectSignal<void(GtkDropTarget*)>(target, "leave",
                                      [view](GtkDropTarget*) { runPageScript(view, dragClearScript()); });
  connectSignal<gboolean(GtkDropTarget*, const GValue*, double, double)>(
      target, "drop",
      [view](GtkDropTarget*, const GValue* value, double x, double y) { return drop(view, value, x, y); });
  // The view takes ownership of the target, so the handlers holding the plain `view` pointer go
  // with it.
  gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(target));
}

}  // namespace tavrin
