/*
 * Works out whether the desktop prefers dark or light, from two sources that feed one
 * heap-allocated State. The constructor reads GSettings at once, then subscribes to the portal's
 * change signal and sends it an asynchronous query. The callbacks record what they learn in State
 * and call `changed` when the answer may differ. Once the portal has given a usable value, it
 * outranks GSettings for the rest of the watch's life. The destructor has to detach the callbacks
 * before State is freed, because they hold a bare pointer to it.
 */
#include "settings/color_scheme.hpp"

#include <string>

namespace penrill::settings {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";
// The portal answers at once or not at all; the window does not wait for it.
constexpr int kPortalTimeoutMs = 2000;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The portal's value is a uint32, wrapped in one variant by ReadOne and
// SettingChanged and in two by the older Read.
std::optional<DesktopScheme> scheme_of(GVariant* value) {
  // Takes a reference of its own, so the loop can let go of each outer layer while the caller's
  // reference stays intact.
  VariantPtr held(g_variant_ref(value));
  // Each pass opens one layer. A Read reply holding uint32 1 inside two variants takes two passes
  // and ends as dark.
  while (g_variant_is_of_type(held.get(), G_VARIANT_TYPE_VARIANT)) {
    held.reset(g_variant_get_variant(held.get()));
  }
  if (!g_variant_is_of_type(held.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  guint32 number = g_variant_get_uint32(held.get());
  // A number past the last enumerator, such as 3, counts as no preference instead of being cast to
  // a value the enum does not name.
  if (number > 2) return DesktopScheme::no_preference;
  return static_cast<DesktopScheme>(number);
}

DesktopScheme scheme_of_gsettings(GSettings* settings) {
  GCharPtr value(g_settings_get_string(settings, kColorSchemeKey));
  std::string text = value ? value.get() : "";
  if (text == "prefer-dark") return DesktopScheme::dark;
  if (text == "prefer-light") return DesktopScheme::light;
  return DesktopScheme::no_preference;
}

}  // namespace

// The address of this object is the user data of the callbacks, so it must stay put until they are
// detached. `portal` is empty until the portal gives a readable value, and that emptiness is what
// lets gnome_scheme count.
struct DesktopSchemeWatch::State {
  std::function<void()> changed;
  GRef<GDBusConnection> bus;
  GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
  guint subscription = 0;
  std::optional<DesktopScheme> portal;
  GRef<GSettings> gnome;
  DesktopScheme gnome_scheme = DesktopScheme::no_preference;

  // The first answer always differs from the empty optional, so even no_preference is announced.
  // The value is stored before `changed` runs because the callback reads it back through scheme().
  void set_portal(DesktopScheme scheme) {
    bool differs = portal != scheme;
    portal = scheme;
    if (differs && changed) changed();
  }
};

DesktopSchemeWatch::DesktopSchemeWatch(std::function<void()> changed) : state_(new State) {
  state_->changed = std::move(changed);
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // g_settings_new aborts the program when a schema is not installed, and reading a key the schema
  // lacks is just as fatal, so both are looked up first.
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kGnomeInterface, TRUE) : nullptr;
  if (schema) {
    if (g_settings_schema_has_key(schema, kColorSchemeKey)) {
      state_->gnome = GRef<GSettings>::adopt(g_settings_new(kGnomeInterface));
      state_->gnome_scheme = scheme_of_gsettings(state_->gnome.get());
      g_signal_connect(state_->gnome.get(), "changed::color-scheme",
                       G_CALLBACK(+[](GSettings* settings, gchar*, gpointer data) {
                         auto* state = static_cast<State*>(data);
                         state->gnome_scheme = scheme_of_gsettings(settings);
                         // With a portal value present, scheme() would return the same as before,
                         // so the new GSettings value is recorded without a call.
                         if (!state->portal && state->changed) state->changed();
                       }),
                       state_);
    }
    g_settings_schema_unref(schema);
  }

  GError* raw = nullptr;
  state_->bus =
      GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  // Without a session bus the watch goes on with GSettings alone; subscription stays 0, which the
  // destructor checks.
  if (!state_->bus) return;
  // Subscribing before the Read call leaves no gap in which a change could go unheard. The
  // namespace is matched by the subscription as the first argument, so the handler has just the
  // key left to check.
  state_->subscription = g_dbus_connection_signal_subscribe(
      state_->bus.get(), kPortalName, kPortalInterface, "SettingChanged", kPortalPath, kAppearance,
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
          GVariant* parameters, gpointer data) {
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // The two strings point into `parameters` and must not be freed, while the value comes
        // with a reference that `held` releases.
        g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
        VariantPtr held(value);
        if (g_strcmp0(key, kColorSchemeKey) != 0) return;
        if (auto scheme = scheme_of(held.get())) static_cast<State*>(data)->set_portal(*scheme);
      },
      state_, nullptr);
  // The flag keeps the call from launching a portal that is not running. A reply of another type
  // than "(v)" arrives as an error, so the callback can take child 0 unchecked.
  g_dbus_connection_call(
      state_->bus.get(), kPortalName, kPortalPath, kPortalInterface, "Read",
      g_variant_new("(ss)", kAppearance, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, state_->cancellable.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        // Cancelled: the watch is gone and `data` with it.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (!reply) return;  // no portal, or it does not know the key
        VariantPtr value(g_variant_get_child_value(reply.get(), 0));
        if (auto scheme = scheme_of(value.get())) static_cast<State*>(data)->set_portal(*scheme);
      },
      state_);
}

// Cancelling makes a pending Read finish as cancelled, and its callback then returns before
// touching the state. The delete must come last.
DesktopSchemeWatch::~DesktopSchemeWatch() {
  g_cancellable_cancel(state_->cancellable.get());
  if (state_->subscription) {
    g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->subscription);
  }
  if (state_->gnome) g_signal_handlers_disconnect_by_data(state_->gnome.get(), state_);
  delete state_;
}

DesktopScheme DesktopSchemeWatch::scheme() const {
  // A portal answer of no_preference still wins: with GSettings at dark, the result is
  // no_preference.
  return state_->portal ? *state_->portal : state_->gnome_scheme;
}

// A choice other than "dark" or "light", such as "system", follows the desktop, where
// no_preference means a light window.
bool dark_for(std::string_view choice, DesktopScheme desktop) {
  if (choice == "dark") return true;
  if (choice == "light") return false;
  return desktop == DesktopScheme::dark;
}

}  // namespace penrill::settings
