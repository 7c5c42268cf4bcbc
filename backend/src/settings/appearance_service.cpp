/*
 * Brings the stored colour scheme and zoom to the GTK window and its web view, and carries the
 * window's size and maximised state back to the store. The store observer registered by initialize
 * stays idle until attach sets attached_. From then on a stored change, or a new desktop
 * preference, runs the matching apply method, which reads the store afresh. Two window signals
 * keep the size and state fields current, and the destroy handler stores them.
 */
#include "settings/appearance_service.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>

#include "settings/known_settings.hpp"

namespace penrill::settings {

namespace {

// The dark page's background (the editor's dark theme), #1a1a1a.
constexpr GdkRGBA kDarkPage{0x1a / 255.0, 0x1a / 255.0, 0x1a / 255.0, 1};

// Gives null for a missing window, an empty one or a child that is not a web view, so callers need
// a single check.
WebKitWebView* view_of(GtkWindow* window) {
  GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// An equal value is skipped because set would rewrite the file and run the observers even for no
// change. The key must be a known setting, since the result of get is unwrapped unchecked.
void note(SettingsStore& store, std::string_view key, const nlohmann::json& value) {
  if (store.get(key).value() == value) return;
  if (Status stored = store.set(key, value); !stored) {
    std::fprintf(stderr, "%s\n", stored.error().c_str());
  }
}

}  // namespace

AppearanceService::~AppearanceService() = default;

Result<shell::ServiceStart> AppearanceService::initialize(shell::ServiceContext& context) {
  main_window_ = context.main_window;
  // The store has no way to drop an observer, so this service must outlive the last set made on
  // the store.
  store_.observe([this](std::string_view name, const nlohmann::json&) {
    if (!attached_) return;
    if (name == kColorScheme) apply_scheme();
    if (name == kZoom) apply_zoom();
  });
  return shell::ServiceStart::proceed;
}

void AppearanceService::apply_scheme() {
  std::string choice = store_.get(kColorScheme).value().get<std::string>();
  DesktopScheme desktop = desktop_ ? desktop_->scheme() : DesktopScheme::no_preference;
  bool dark = dark_for(choice, desktop);
  GtkSettings* gtk = gtk_settings_get_default();
  if (gtk) g_object_set(gtk, "gtk-application-prefer-dark-theme", dark, nullptr);
  // Until the page paints, the view shows its own background: the page's
  // colour, so that a dark window does not flash white while it starts.
  if (WebKitWebView* view = view_of(main_window_())) {
    GdkRGBA background = dark ? kDarkPage : GdkRGBA{1, 1, 1, 1};
    webkit_web_view_set_background_color(view, &background);
  }
}

void AppearanceService::apply_zoom() {
  if (WebKitWebView* view = view_of(main_window_())) {
    webkit_web_view_set_zoom_level(view, store_.get(kZoom).value().get<double>());
  }
}

void AppearanceService::attach() {
  attached_ = true;
  // Built before apply_scheme so that the first pass can already use the GSettings preference. The
  // portal's answer comes later and runs apply_scheme again.
  desktop_ = std::make_unique<DesktopSchemeWatch>([this] { apply_scheme(); });
  apply_scheme();
  apply_zoom();
  GtkWindow* window = main_window_();
  if (!window) return;
  if (store_.get(kWindowMaximized).value().get<bool>()) gtk_window_maximize(window);
  // Starting from the stored numbers means that a window closed without any configure-event writes
  // no new size.
  width_ = store_.get(kWindowWidth).value().get<int>();
  height_ = store_.get(kWindowHeight).value().get<int>();
  // The size is followed while the window is not maximised, so that the
  // size noted is the one it returns to.
  g_signal_connect(window, "configure-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<AppearanceService*>(data);
                     if (!self->maximized_) {
                       gtk_window_get_size(GTK_WINDOW(widget), &self->width_, &self->height_);
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(
      window, "window-state-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
        static_cast<AppearanceService*>(data)->maximized_ =
            event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
        return FALSE;
      }),
      this);
  // Each note that finds a difference is its own write of the settings file. A size outside the
  // accepted range, such as a width of 180 where 200 is the least, is refused and the stored one
  // stays.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<AppearanceService*>(data);
                     note(self->store_, kWindowWidth, self->width_);
                     note(self->store_, kWindowHeight, self->height_);
                     note(self->store_, kWindowMaximized, self->maximized_);
                   }),
                   this);
}

}  // namespace penrill::settings
