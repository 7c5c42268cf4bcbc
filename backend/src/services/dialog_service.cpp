/*
 * Shows GTK's native file choosers for the page and answers with the chosen path. An operation
 * builds the dialog, shows it and returns at once; the answer comes later from a signal handler.
 * Between the two, a heap-allocated PendingDialog holds the dialog and the responder. Two handlers
 * point at it, the dialog's "response" and the parent's "destroy", and whichever runs first takes
 * ownership, disconnects the other and frees it.
 */
#include "services/dialog_service.hpp"

#include <cctype>
#include <memory>
#include <string>

#include "base/gobject_ptr.hpp"
#include "base/json_text.hpp"
#include "base/undecodable_name.hpp"
#include "base/utf8_text.hpp"

namespace penrill::services {

namespace {

// "md" → "*.[mM][dD]": GTK's patterns are case-sensitive, file names are not
// always lower case.
std::string case_insensitive_pattern(const std::string& extension) {
  std::string pattern = "*.";
  // Read as unsigned because isalpha and its kin are undefined for negative values, which bytes
  // above 127 would be where char is signed.
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      // Digits and other characters have no case and go in as they are: "mp3" becomes
      // "*.[mM][pP]3".
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Expects "filters" as an array of objects with a "name" and an array of "extensions". Entries of
// another type are skipped without failing the call.
void add_filters(GtkFileChooser* chooser, const nlohmann::json& args) {
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const auto& filter : *filters) {
    if (!filter.is_object()) continue;
    GtkFileFilter* made = gtk_file_filter_new();  // floating; the chooser takes it
    gtk_file_filter_set_name(made, shell::string_field(filter, "name").c_str());
    auto extensions = filter.find("extensions");
    if (extensions != filter.end() && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (extension.is_string()) {
          gtk_file_filter_add_pattern(
              made, case_insensitive_pattern(extension.get<std::string>()).c_str());
        }
      }
    }
    gtk_file_chooser_add_filter(chooser, made);
  }
}

// An existing path is selected as it is. Otherwise the dialog opens in the parent folder with the
// last part proposed as the name: for a missing "/home/docs/new.md" that is "/home/docs" and
// "new.md".
void start_at(GtkFileChooser* chooser, const std::string& default_path) {
  if (default_path.empty()) return;
  GRef<GFile> file = GRef<GFile>::adopt(g_file_new_for_path(default_path.c_str()));
  if (g_file_query_exists(file.get(), nullptr)) {
    gtk_file_chooser_set_file(chooser, file.get(), nullptr);
    return;
  }
  GRef<GFile> parent = GRef<GFile>::adopt(g_file_get_parent(file.get()));
  if (parent) gtk_file_chooser_set_current_folder_file(chooser, parent.get(), nullptr);
  GCharPtr name(g_file_get_basename(file.get()));
  if (name) gtk_file_chooser_set_current_name(chooser, name.get());
}

// Owns a shown dialog and the call waiting for it until the user answers or
// the window the dialog belongs to goes, whichever comes first.
struct PendingDialog {
  GRef<GtkFileChooserNative> dialog;
  shell::Responder responder;
  GtkWindow* parent = nullptr;
  gulong parent_gone = 0;  // the handler of the parent's "destroy"

  ~PendingDialog() {
    // Without this the parent would keep a handler pointing at freed memory. It also works from
    // within the "destroy" handler, as the parent is still a valid object while it emits the
    // signal.
    if (parent_gone) g_signal_handler_disconnect(parent, parent_gone);
  }
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  // Drops the "response" handler, so that no further response can reach the data freed when this
  // function returns.
  g_signal_handlers_disconnect_by_data(dialog, data);
  // Cancelling and closing the dialog both end here, and the page gets null rather than an error.
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->responder.succeed(kJsonNull);
    return;
  }
  GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  // GTK gives no filename when the choice has no local path.
  if (!path) {
    pending->responder.succeed(kJsonNull);
    return;
  }
  // The page could only name it by its shown text, which names another file.
  bool saving =
      gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)) == GTK_FILE_CHOOSER_ACTION_SAVE;
  if (!is_valid_utf8(path.get())) {
    pending->responder.fail(undecodable_name_message(saving ? "save" : "open", path.get()));
    return;
  }
  pending->responder.succeed(json_string(path.get()));
}

// The window went while the dialog was open (a dialog of the desktop's may
// never answer): the dialog goes with it, and the call ends unanswered.
void on_parent_destroyed(GtkWidget*, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  // Must come before the dialog is destroyed: a response sent on the way would let on_response
  // free the same data a second time.
  g_signal_handlers_disconnect_by_data(pending->dialog.get(), data);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->dialog.get()));
}

void show_dialog(GtkFileChooserAction action, const nlohmann::json& args,
                 shell::Responder responder, GtkWindow* parent) {
  bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  std::string title = shell::string_field(args, "title");
  if (title.empty()) {
    title = saving                                            ? "Save File"
            : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Choose Folder"
                                                              : "Open File";
  }
  // The underscores mark the keyboard mnemonics of the buttons.
  auto dialog = GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.c_str(), parent, action, saving ? "_Save" : "_Open", "_Cancel"));
  auto* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  start_at(chooser, shell::string_field(args, "defaultPath"));

  // GTK keeps no reference of its own to a native dialog, so the one held here keeps it alive
  // after this function returns.
  auto* pending = new PendingDialog{dialog, std::move(responder), parent};
  g_signal_connect(dialog.get(), "response", G_CALLBACK(on_response), pending);
  if (parent) {
    // With no parent the id stays 0, and only a response ends the wait.
    pending->parent_gone =
        g_signal_connect(parent, "destroy", G_CALLBACK(on_parent_destroyed), pending);
  }
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
}

// Only a JSON true asks for a folder; a missing field, 1 or "true" leaves the file dialog.
bool wants_folder(const nlohmann::json& args) {
  auto directory = args.find("directory");
  return directory != args.end() && directory->is_boolean() && directory->get<bool>();
}

}  // namespace

Result<shell::ServiceStart> DialogService::initialize(shell::ServiceContext& context) {
  // The function is captured, not its result, so each call asks for the main window when its
  // dialog opens.
  auto main_window = context.main_window;
  context.operations.add("dialog.open",
                         [main_window](const nlohmann::json& args, shell::Responder responder) {
                           auto action = wants_folder(args) ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
                           show_dialog(action, args, std::move(responder), main_window());
                         });
  context.operations.add(
      "dialog.save", [main_window](const nlohmann::json& args, shell::Responder responder) {
        show_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, args, std::move(responder), main_window());
      });
  return shell::ServiceStart::proceed;
}

}  // namespace penrill::services
