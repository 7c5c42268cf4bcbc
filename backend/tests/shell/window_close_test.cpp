// Closing the real window: the shell with a small built-in page of the test's
// own, shown on the X server that CTest starts for this program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_support.hpp"
#include "shell/shell.hpp"

namespace penrill::shell {
namespace {

using test_support::brotli;
using test_support::one_page_config;
using test_support::WindowProbe;

// The page's side: commands report to the test, operations reach the shell.
constexpr const char* kPagePrelude = R"(<!doctype html><title>t</title><script>
const op = (op, args = {}) => webkit.messageHandlers.penrill_shell.postMessage({ op, args });
const cmd = (cmd, args = {}) => webkit.messageHandlers.penrill.postMessage({ cmd, args });
)";

struct PageRun {
  std::vector<std::string> commands;   // the page's commands, in order
  std::vector<std::string> questions;  // secondary texts of "close anyway?" questions seen
  bool timed_out = false;
  int status = -1;
  std::vector<guint> sources;  // the test's timers, removed when the run ends

  // Runs `work` after `ms` milliseconds, and again while it returns true.
  void after(guint ms, std::function<bool()> work) {
    sources.push_back(g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
          return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE
                                                                : G_SOURCE_REMOVE;
        },
        new std::function<bool()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<bool()>*>(data); }));
  }
};

// Runs the shell on `script` until its window is gone. `on_command` sees
// every command the page sends, with the main window.
PageRun run_page(const std::string& script,
                 std::function<void(const std::string&, GtkWindow*, PageRun&)> on_command,
                 RunOptions options = {}) {
  const std::string page = std::string(kPagePrelude) + script + "</script>";
  const std::string packed = brotli(page);
  const Asset table[] = {{"/index.html", reinterpret_cast<const unsigned char*>(packed.data()),
                          packed.size(), page.size()}};

  Config config = one_page_config("close-test", "org.penrill.CloseTest", table);

  PageRun run;
  std::function<GtkWindow*()> main_window;
  Builder builder;
  builder.add_service(std::make_unique<WindowProbe>(&main_window))
      .dispatcher([&](Invocation& call, AppHandle&) {
        run.commands.push_back(call.command);
        call.responder.succeed("null");
        on_command(call.command, main_window(), run);
        return true;
      });
  // However the page behaves, the test ends.
  run.after(90000, [&] {
    run.timed_out = true;
    if (GtkWindow* window = main_window()) gtk_widget_destroy(GTK_WIDGET(window));
    return false;
  });
  auto status = builder.run(std::move(config), options);
  for (guint id : run.sources) {
    if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(source);
  }
  EXPECT_TRUE(status.ok()) << status.error();
  run.status = status ? status.value() : -1;
  return run;
}

TEST(WindowClose, ThePagesOwnWindowCloseGoesThroughTheCloseRequest) {
  // The page takes the close request, reports it, then ends the window itself.
  PageRun run = run_page(R"(
    window.__penrillShell = { dispatch(name) {
      if (name === 'penrill://close-requested') cmd('close-requested').then(() => op('window.destroy'));
    } };
    op('window.listen_close').then(() => cmd('closing')).then(() => window.close());
  )",
                         [](const std::string&, GtkWindow*, PageRun&) {});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.commands, (std::vector<std::string>{"closing", "close-requested"}));
  EXPECT_EQ(run.status, 0);
}

// Answers a "close anyway?" question, if one is shown, with Close Anyway.
bool answer_question(PageRun& run) {
  GList* toplevels = gtk_window_list_toplevels();
  bool answered = false;
  for (GList* node = toplevels; node && !answered; node = node->next) {
    if (!GTK_IS_MESSAGE_DIALOG(node->data) || !gtk_widget_get_visible(GTK_WIDGET(node->data))) {
      continue;
    }
    gchar* secondary = nullptr;
    g_object_get(node->data, "secondary-text", &secondary, nullptr);
    run.questions.push_back(secondary ? secondary : "");
    g_free(secondary);
    gtk_dialog_response(GTK_DIALOG(node->data), GTK_RESPONSE_ACCEPT);
    answered = true;
  }
  g_list_free(toplevels);
  return answered;
}

TEST(WindowClose, AHungPageIsAskedAboutNativelyOnTheNextRequest) {
  RunOptions options;
  options.close_answer_wait_ms = 300;
  gint64 started = g_get_monotonic_time();
  // The page subscribes, reports, and then does not come back for a minute.
  PageRun run = run_page(
      R"(
    window.__penrillShell = { dispatch() { cmd('answered'); } };
    op('window.listen_close').then(() => {
      cmd('hanging');
      const end = Date.now() + 60000;
      while (Date.now() < end) {}
    });
  )",
      [](const std::string& command, GtkWindow* window, PageRun& run) {
        if (command != "hanging") return;
        gtk_window_close(window);  // would reach the page only once it is back
        run.after(1000, [window] {
          gtk_window_close(window);
          return false;
        });
        run.after(100, [&run] { return !answer_question(run); });
      },
      options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.commands, std::vector<std::string>{"hanging"});
  ASSERT_EQ(run.questions.size(), 1u);
  EXPECT_NE(run.questions[0].find("Unsaved changes may be lost."), std::string::npos);
  EXPECT_EQ(run.status, 0);
  // Closed without waiting for the page to come back.
  EXPECT_LT(g_get_monotonic_time() - started, 55 * G_USEC_PER_SEC);
}

TEST(WindowClose, APageThatTakesTheRequestIsNotOverruled) {
  // The page takes every request and keeps the window (as with unsaved
  // changes); only its own choice would end it, here the test's destroy.
  RunOptions options;
  options.close_answer_wait_ms = 300;
  PageRun run = run_page(
      R"(
    let requests = 0;
    window.__penrillShell = { dispatch(name) {
      if (name !== 'penrill://close-requested') return;
      requests += 1;
      setTimeout(() => cmd('request-' + requests), 0);
    } };
    op('window.listen_close').then(() => cmd('ready'));
  )",
      [](const std::string& command, GtkWindow* window, PageRun& run) {
        if (command == "ready") {
          gtk_window_close(window);
        } else if (command == "request-1") {
          // Well past the wait: the page took the first request, so no question.
          run.after(1000, [window] {
            gtk_window_close(window);
            return false;
          });
        } else if (command == "request-2") {
          run.after(500, [window, &run] {
            answer_question(run);
            gtk_widget_destroy(GTK_WIDGET(window));
            return false;
          });
        }
      },
      options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.commands, (std::vector<std::string>{"ready", "request-1", "request-2"}));
  EXPECT_TRUE(run.questions.empty());
}

}  // namespace
}  // namespace penrill::shell
