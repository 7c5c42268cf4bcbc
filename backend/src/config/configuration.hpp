#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/config.hpp"

namespace penrill::config {

inline constexpr const char* kProductName = "penrill";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kIdentifier = "org.penrill.editor";
inline constexpr const char* kMainWindowLabel = "main";

// The web view's hardware-acceleration policy unless overridden. Without
// accelerated compositing the web process holds about a quarter less memory,
// scrolls a long document faster and paints the blinking caret for less
// processor time (bench/app_bench.py, bench/scroll_bench.js); a text editor
// has no use for it. Under this policy the program also tells WebKit not to
// set up compositing at all (see graphics_environment below).
inline constexpr std::optional<shell::HardwareAcceleration> kDefaultHardwareAcceleration =
    shell::HardwareAcceleration::never;

// The environment variable that overrides the web view's hardware-acceleration
// policy ("on-demand", "always" or "never"), for graphics drivers that
// misbehave and for measuring the policies against each other.
inline constexpr const char* kHardwareAccelerationVariable = "PENRILL_HARDWARE_ACCELERATION";

// The policy a value of that variable names; none for anything else.
std::optional<shell::HardwareAcceleration> parse_hardware_acceleration(std::string_view value);

// WebKit's own switch for the choice the policy "never" makes, read once per
// process as WebKit starts. Under the policy alone WebKit still sets up EGL
// in this process while it makes its context, before it starts its web
// process; with the switch it does so only once the web process has been
// started, which meanwhile starts up on another core. Either way the
// page is painted by the processor, without compositing; nothing in the page
// needs it (no WebGL; printing, scrolling, math and images draw without it).
inline constexpr const char* kCompositingModeVariable = "WEBKIT_DISABLE_COMPOSITING_MODE";

// What the program sets in its environment for a hardware-acceleration
// policy, given whether a variable is already set: under "never", the switch
// above, unless the environment already holds it (a user's choice, either
// way, is left as it is). Any other policy needs compositing: nothing is set.
std::vector<shell::EnvironmentSetting> graphics_environment(
    std::optional<shell::HardwareAcceleration> policy,
    const std::function<bool(std::string_view name)>& is_set);

// The program's built-in configuration: identity, the one window, the page's
// files, the shell service setting and what to set in the environment.
// Nothing is read from disk; of the environment only the hardware-acceleration
// override, where a value it does not know is reported on standard error and
// ignored, and whether WebKit's compositing switch is already set.
Result<shell::Config> build_configuration();

}  // namespace penrill::config
