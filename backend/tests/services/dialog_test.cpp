// A file dialog still open when its window goes: the waiting call ends and
// the dialog goes too. A real window, on the X server CTest starts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "base/gobject_ptr.hpp"
#include "services/dialog_service.hpp"
#include "shell/main_thread.hpp"

namespace penrill::services {
namespace {

// spawn runs the task before it returns, on the caller's thread, so work handed to it is finished
// when the call comes back. Emitted events and focus requests are dropped.
class NoApp final : public shell::AppHandle {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void emit(const std::string&, const std::string&) override {}
  void focus_window(const std::string&) override {}
};

// GTK's list also holds toplevels that are not shown, so only visible ones are counted. The list
// is the caller's to free, but the widgets in it are not, hence g_list_free alone.
size_t visible_toplevels() {
  GList* toplevels = gtk_window_list_toplevels();
  size_t visible = 0;
  for (GList* node = toplevels; node; node = node->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(node->data))) ++visible;
  }
  g_list_free(toplevels);
  return visible;
}

TEST(DialogService, ADialogLeftOpenEndsItsCallWhenTheWindowGoes) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // Each operation gets its own window, registry and service. The count of 0 that ends the first
  // pass is what lets the second expect exactly 2.
  for (const char* operation : {"dialog.open", "dialog.save"}) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window);
    shell::Config config;
    NoApp app;
    shell::OperationRegistry operations;
    shell::ServiceContext context{config, app, operations, [window] { return GTK_WINDOW(window); }};
    DialogService service;
    ASSERT_TRUE(service.initialize(context).ok());

    std::optional<shell::Reply> answered;
    (*operations.find(operation))(nlohmann::json::object(),
                                  shell::Responder([&](shell::Reply reply) { answered = reply; }));
    shell::run_queued_main_thread_work();
    // The two are the parent window and the dialog. The call must still be pending here, or the
    // answer checked below would prove nothing about the window going.
    ASSERT_EQ(visible_toplevels(), 2u) << operation << ": the dialog is not shown";
    EXPECT_FALSE(answered.has_value());

    gtk_widget_destroy(window);
    // The queue is run once more after the window is destroyed, so that an answer or clean-up
    // posted to it has happened before the checks.
    shell::run_queued_main_thread_work();
    ASSERT_TRUE(answered.has_value()) << operation << ": the call still waits";
    EXPECT_FALSE(answered->ok);
    EXPECT_EQ(answered->body, "the call ended without an answer");
    EXPECT_EQ(visible_toplevels(), 0u) << operation << ": the dialog outlived its window";
  }
}

}  // namespace
}  // namespace penrill::services
