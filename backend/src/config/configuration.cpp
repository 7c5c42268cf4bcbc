#include "config/configuration.hpp"

#include "config/assets.hpp"
#include "config/window_icon.hpp"

namespace penrill::config {

Result<shell::Config> build_configuration() {
  shell::Config config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;
  config.assets = built_in_assets();
  if (config.assets.empty()) return fail("the built-in page holds no files");

  shell::WindowConfig window;
  window.label = kMainWindowLabel;
  window.page = "index.html";
  window.title = kProductName;
  window.width = 1100.0;
  window.height = 750.0;
  window.icon_rgba = window_icon();
  window.icon_size = kIconSize;
  config.windows.push_back(std::move(window));

  // No content-security policy: the page is ours and loads nothing from outside.
  config.content_security_policy = std::nullopt;
  return config;
}

}  // namespace penrill::config
