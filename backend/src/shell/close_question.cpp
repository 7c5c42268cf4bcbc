/*
 * Shows a modal warning and returns at once; the choice arrives later through the dialog's
 * response signal, which destroys the dialog and then calls back.
 */
#include "shell/close_question.hpp"

#include <memory>

namespace penrill::shell {

GtkWidget* ask_close_anyway(GtkWindow* parent, std::function<void(bool close)> answered) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "Close the window anyway?");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "The page is not responding to the request to close. Unsaved changes may be lost.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Not Responding");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Wait", GTK_RESPONSE_CANCEL, "_Close Anyway",
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Losing text must take a deliberate choice: Return and Escape wait.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);

  // The signal carries only a pointer, so the callback lives on the heap and is deleted with the
  // connection, also when the parent's end destroys the dialog unanswered.
  auto* callback = new std::function<void(bool)>(std::move(answered));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
        // Copied out first: destroying the dialog frees the stored callback.
        auto answer = *static_cast<std::function<void(bool)>*>(data);
        gtk_widget_destroy(GTK_WIDGET(self));
        // Only the "Close Anyway" button gives true; dismissing the dialog with Escape or its
        // close button counts as waiting.
        answer(response == GTK_RESPONSE_ACCEPT);
      }),
      callback,
      [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
      GConnectFlags{});
  gtk_widget_show(dialog);
  return dialog;
}

}  // namespace penrill::shell
