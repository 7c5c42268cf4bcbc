#pragma once

#include <memory>

#include "settings/color_scheme.hpp"
#include "settings/settings_store.hpp"
#include "shell/service.hpp"

namespace penrill::settings {

// Applies the settings that shape the window: the colour scheme (through
// GTK's gtk-application-prefer-dark-theme, which GTK's own dialogs and the
// page's prefers-color-scheme follow), the web view's zoom, and the window's
// size and maximised state, noted when the window closes.
class AppearanceService final : public shell::Service {
 public:
  explicit AppearanceService(SettingsStore& store) : store_(store) {}
  ~AppearanceService() override;
  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;

  // Takes the window over once it exists (GTK is running by then).
  void attach();

 private:
  void apply_scheme();
  void apply_zoom();

  SettingsStore& store_;
  std::function<GtkWindow*()> main_window_;
  std::unique_ptr<DesktopSchemeWatch> desktop_;
  bool attached_ = false;
  int width_ = 0;
  int height_ = 0;
  bool maximized_ = false;
};

}  // namespace penrill::settings
