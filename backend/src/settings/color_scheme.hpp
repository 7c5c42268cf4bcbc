#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "base/gobject_ptr.hpp"

namespace penrill::settings {

// The desktop's light/dark preference, as the XDG settings portal words it.
enum class DesktopScheme { no_preference = 0, dark = 1, light = 2 };

// Follows the desktop's colour-scheme preference: the settings portal
// (org.freedesktop.appearance color-scheme, live through SettingChanged),
// else GSettings org.gnome.desktop.interface color-scheme where that schema
// is installed, else no preference. Tells `changed` on the main thread each
// time the answer changes, including the first answer from the portal.
class DesktopSchemeWatch {
 public:
  explicit DesktopSchemeWatch(std::function<void()> changed);
  ~DesktopSchemeWatch();
  DesktopSchemeWatch(const DesktopSchemeWatch&) = delete;
  DesktopSchemeWatch& operator=(const DesktopSchemeWatch&) = delete;

  DesktopScheme scheme() const;

  struct State;

 private:
  State* state_;
};

// Whether the window is dark for the stored choice ("system", "light",
// "dark") and the desktop's preference.
bool dark_for(std::string_view choice, DesktopScheme desktop);

}  // namespace penrill::settings
