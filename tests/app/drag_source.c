/* drag_source: a small window titled "drag-source" that offers the files named on its command
 * line as a text/uri-list drag, as file managers do, so a test can make a real drop with
 * xdotool. */
#include <gtk/gtk.h>

static GBytes *uriList;

static GdkContentProvider *prepare(GtkDragSource *source, double x, double y, gpointer data) {
  (void)source, (void)x, (void)y, (void)data;
  return gdk_content_provider_new_for_bytes("text/uri-list", uriList);
}

int main(int argc, char **argv) {
  gtk_init();
  GString *list = g_string_new(NULL);
  for (int i = 1; i < argc; i++) {
    char *uri = g_filename_to_uri(argv[i], NULL, NULL);
    g_string_append_printf(list, "%s\r\n", uri);
    g_free(uri);
  }
  uriList = g_string_free_to_bytes(list);

  GtkWidget *label = gtk_label_new("drag me");
  gtk_widget_set_size_request(label, 160, 100);
  GtkDragSource *source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  g_signal_connect(source, "prepare", G_CALLBACK(prepare), NULL);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));

  GtkWidget *window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "drag-source");
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
  for (;;) g_main_context_iteration(NULL, TRUE);
}
