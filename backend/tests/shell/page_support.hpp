// What the shell tests share: pages packed as the embedded assets are, and a
// service that hands the test the window the shell made.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "shell/shell.hpp"

namespace penrill::shell::test_support {

// Packs `text` the way the build packs the page's files.
inline std::string brotli(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A shell configuration for a test program named `name` with one window
// showing the page packed in `assets` as index.html.
inline Config one_page_config(const std::string& name, const std::string& identifier,
                              std::span<const Asset> assets) {
  Config config;
  config.product_name = name;
  config.version = "0.0.1";
  config.identifier = identifier;
  config.assets = assets;
  WindowConfig window;
  window.label = "main";
  window.page = "index.html";
  window.title = name;
  config.windows.push_back(window);
  return config;
}

// Hands the test the main window once the shell has made it.
class WindowProbe final : public Service {
 public:
  explicit WindowProbe(std::function<GtkWindow*()>* out) : out_(out) {}
  Result<ServiceStart> initialize(ServiceContext& context) override {
    *out_ = context.main_window;
    return ServiceStart::proceed;
  }

 private:
  std::function<GtkWindow*()>* out_;
};

// Closes the main window if the page has not finished within `seconds`, so
// that a page that never reports fails the test instead of hanging it.
class Watchdog final {
 public:
  Watchdog(std::function<GtkWindow*()>* main_window, guint seconds) : main_window_(main_window) {
    id_ = g_timeout_add_seconds(seconds, &Watchdog::fire, this);
  }
  ~Watchdog() {
    if (!timed_out_) g_source_remove(id_);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  bool timed_out() const { return timed_out_; }

 private:
  static gboolean fire(gpointer data) {
    auto* dog = static_cast<Watchdog*>(data);
    dog->timed_out_ = true;
    if (GtkWindow* window = (*dog->main_window_)()) gtk_widget_destroy(GTK_WIDGET(window));
    return G_SOURCE_REMOVE;
  }

  std::function<GtkWindow*()>* main_window_;
  guint id_ = 0;
  bool timed_out_ = false;
};

}  // namespace penrill::shell::test_support
