// Baseline for the start-up benchmark: a bare GTK window with one WebKit view
// that loads an empty page from a custom scheme served the same way as
// penrill's page (Brotli table, same scheme handler). The window title follows
// the page title, so the benchmark script sees when the page has loaded. An
// argument "on-demand", "always" or "never" sets WebKit's hardware-acceleration
// policy, as PENRILL_HARDWARE_ACCELERATION does for penrill.
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "shell/asset_scheme.hpp"

namespace {

std::string compress(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

void follow_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string page =
      "<!doctype html><html><head><title>bare-ready</title></head><body></body></html>";
  const std::string packed = compress(page);
  const penrill::shell::Asset table[] = {{"/index.html",
                                          reinterpret_cast<const unsigned char*>(packed.data()),
                                          packed.size(), page.size()}};

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  penrill::shell::register_asset_scheme(context, table);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 750);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_signal_connect(view, "notify::title", G_CALLBACK(follow_title), window);
  if (argc > 1) {
    std::string_view policy = argv[1];
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    if (policy == "on-demand") {
      webkit_settings_set_hardware_acceleration_policy(
          settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);
    } else if (policy == "always") {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    } else if (policy == "never") {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    } else {
      std::fprintf(stderr, "bare_window: unknown policy %s\n", argv[1]);
      return 2;
    }
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "penrill://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
