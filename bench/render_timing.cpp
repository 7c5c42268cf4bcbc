// renderHtmlDocument on a 1 MiB notes-like document, timed in a WebKitGTK web
// view (the page's own engine), beside markdown-it's plain render of the same
// text in the same page. The script is bench/render/entry.js, bundled by
// bench/run.sh to build/bench/render/render-bench.js. Needs a display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Runs a script bundle inside an offscreen web view and prints the timings it returns. main puts
// the bundle into a page and enters the GTK loop; the finished load makes on_load_changed start
// the benchmark, and on_result prints the figures and ends the loop. One Run on main's stack
// passes through both callbacks and outlives them, since main stays in gtk_main until on_result
// quits.
struct Run {
  int runs = 5;
  // Stays 1 unless on_result prints figures, so a failure on the way becomes the exit code.
  int status = 1;
};

void on_result(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "the page failed: %s\n", error ? error->message : "no value");
    if (error) g_error_free(error);
    gtk_main_quit();
    return;
  }
  char* text = jsc_value_to_string(value);
  // With exceptions turned off, text that is not JSON gives a discarded value, which fails the
  // is_object test below and leaves status at 1.
  auto figures = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  g_object_unref(value);
  if (figures.is_object()) {
    double document = figures["document"].get<double>();
    double baseline = figures["baseline"].get<double>();
    std::printf("renderHtmlDocument of %d bytes in the web view, median of %d runs:\n",
                figures["bytes"].get<int>(), figures["runs"].get<int>());
    std::printf("  markdown-it render alone:  %8.1f ms\n", baseline);
    std::printf("  renderHtmlDocument:        %8.1f ms  (%.3fx markdown-it alone)\n", document,
                document / baseline);
    run->status = 0;
  }
  gtk_main_quit();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The signal fires at several stages of a load; acting only on the last one starts the benchmark
  // once, after the script has run.
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* run = static_cast<Run*>(data);
  std::string call = "runRenderBench(" + std::to_string(run->runs) + ")";
  webkit_web_view_evaluate_javascript(view, call.c_str(), -1, nullptr, nullptr, nullptr, on_result,
                                      run);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::string script_path = argc > 1 ? argv[1] : "build/bench/render/render-bench.js";
  std::ifstream in(script_path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened gives an empty string, caught below.
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (script.empty()) {
    std::fprintf(stderr, "cannot read %s\n", script_path.c_str());
    return 1;
  }
  Run run;
  // Text that is not a number counts as 0 and is raised to 1.
  if (const char* runs = std::getenv("RUNS")) run.runs = std::max(1, std::atoi(runs));

  GtkWidget* window = gtk_offscreen_window_new();
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  // Connected before the load begins, so its end cannot be missed.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &run);
  // The bundle is pasted in unescaped, so it must not contain a closing script tag.
  std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><script>" + script +
                     "</script></head><body></body></html>";
  webkit_web_view_load_html(view, page.c_str(), nullptr);
  gtk_main();
  gtk_widget_destroy(window);
  return run.status;
}
