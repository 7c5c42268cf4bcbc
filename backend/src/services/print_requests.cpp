#include "services/print_requests.hpp"

#include <memory>

#include "base/gobject_ptr.hpp"
#include "base/json_text.hpp"

namespace penrill::services {

namespace {

// One print from its request until it has ended. Shared by the deferred
// dialog run and the operation's "finished" handler.
struct PendingPrint {
  GRef<WebKitWebView> view;
  GRef<WebKitPrintOperation> operation;
  std::function<void()> finished;
  bool ended = false;
};
using SharedPrint = std::shared_ptr<PendingPrint>;

void release_shared(gpointer data) { delete static_cast<SharedPrint*>(data); }
void release_shared_closure(gpointer data, GClosure*) { release_shared(data); }

void end_print(PendingPrint& print) {
  if (print.ended) return;
  print.ended = true;
  // The operation's handler holds this record: let go of the operation so
  // that both can go.
  print.operation = {};
  auto finished = std::move(print.finished);
  finished();
}

void on_finished(WebKitPrintOperation*, gpointer data) {
  end_print(**static_cast<SharedPrint*>(data));
}

gboolean run_dialog(gpointer data) {
  SharedPrint print = *static_cast<SharedPrint*>(data);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(print->view.get()));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  // Returns when the dialog closes. After "Print" the operation goes on and
  // "finished" follows (after "failed" when it fails); after "Cancel"
  // nothing follows.
  GRef<WebKitPrintOperation> operation = print->operation;
  WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(operation.get(), parent);
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) end_print(*print);
  return G_SOURCE_REMOVE;
}

}  // namespace

void print_page(WebKitWebView* view, std::function<void()> finished) {
  auto print = std::make_shared<PendingPrint>(PendingPrint{
      GRef<WebKitWebView>::retain(view),
      GRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(view)), std::move(finished)});
  g_signal_connect_data(print->operation.get(), "finished", G_CALLBACK(on_finished),
                        new SharedPrint(print), release_shared_closure, GConnectFlags{});
  // Not inside the caller: the dialog runs a loop of its own until it closes.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_dialog, new SharedPrint(print), release_shared);
}

Result<shell::ServiceStart> PrintService::initialize(shell::ServiceContext& context) {
  context.operations.add("window.print", [main_view = context.main_view](
                                             const nlohmann::json&, shell::Responder responder) {
    WebKitWebView* view = main_view ? main_view() : nullptr;
    if (!view) {
      responder.fail("there is no page to print");
      return;
    }
    auto waiting = std::make_shared<shell::Responder>(std::move(responder));
    print_page(view, [waiting] { waiting->succeed(kJsonNull); });
  });
  return shell::ServiceStart::proceed;
}

}  // namespace penrill::services
