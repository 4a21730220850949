/*
 * Builds one GTK message dialog per call and answers through a callback. A button's index serves
 * as its response id, so the "response" signal carries the answer back without a lookup. The call
 * returns as soon as the dialog is presented, and the callback runs later from the main loop.
 */
#include "app/alerts.h"

#include <utility>

#include "app/signal_connection.h"

namespace tavrin {

void Alerts::show(const std::string& title, const std::string& text, std::vector<std::string> buttons,
                  std::function<void(int)> done) {
  status_.report("alert", title);
  GtkWidget* dialog = gtk_message_dialog_new(window_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  for (std::size_t i = 0; i < buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  connectSignal<void(GtkDialog*, int)>(dialog, "response",
                                       [done = std::move(done)](GtkDialog* dialog, int response) mutable {
                                         // Taken out first: destroying the dialog ends this handler's connection.
                                         const auto callback = std::move(done);
                                         gtk_window_destroy(GTK_WINDOW(dialog));
                                         // GTK's own responses are negative, such as
                                         // GTK_RESPONSE_DELETE_EVENT (-4) on closing, and become
                                         // -1. With the dialog already gone, the callback may show
                                         // another alert.
                                         if (callback) callback(response >= 0 ? response : -1);
                                       });
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tavrin
