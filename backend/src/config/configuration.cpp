/*
 * Assembles the shell's configuration from built-in constants and embedded files, and settles the
 * graphics policy. `build_configuration` stores the policy in the window and derives the
 * environment settings from that stored value, so the two agree. A bad override falls back to the
 * default, while an empty set of page files fails the whole build.
 */
#include "config/configuration.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/assets.hpp"
#include "config/window_icon.hpp"

namespace penrill::config {

namespace {

std::optional<shell::HardwareAcceleration> hardware_acceleration() {
  const char* value = std::getenv(kHardwareAccelerationVariable);
  // An empty value counts as unset and is not reported.
  if (!value || *value == '\0') return kDefaultHardwareAcceleration;
  if (auto policy = parse_hardware_acceleration(value)) return policy;
  std::fprintf(stderr, "penrill: %s=%s is not one of on-demand, always, never; ignored\n",
               kHardwareAccelerationVariable, value);
  return kDefaultHardwareAcceleration;
}

}  // namespace

// Matches exactly, case included: "Never" gives none.
std::optional<shell::HardwareAcceleration> parse_hardware_acceleration(std::string_view value) {
  if (value == "on-demand") return shell::HardwareAcceleration::on_demand;
  if (value == "always") return shell::HardwareAcceleration::always;
  if (value == "never") return shell::HardwareAcceleration::never;
  return std::nullopt;
}

std::vector<shell::EnvironmentSetting> graphics_environment(
    std::optional<shell::HardwareAcceleration> policy,
    const std::function<bool(std::string_view name)>& is_set) {
  // No policy at all also differs from `never`, so it sets nothing.
  if (policy != shell::HardwareAcceleration::never || is_set(kCompositingModeVariable)) return {};
  return {{kCompositingModeVariable, "1"}};
}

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
  window.hardware_acceleration = hardware_acceleration();
  // Must run before the window is moved into the list below. A variable set to "" still counts as
  // set here. The name is copied because getenv needs a terminated string, which a view does not
  // promise.
  config.environment = graphics_environment(
      window.hardware_acceleration,
      [](std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; });
  config.windows.push_back(std::move(window));

  // No policy header: the built page carries its own content-security policy
  // (a meta element of index.html, made by the page build).
  config.content_security_policy = std::nullopt;
  return config;
}

}  // namespace penrill::config
