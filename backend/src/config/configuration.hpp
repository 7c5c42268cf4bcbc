#pragma once

#include <optional>
#include <string_view>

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
// has no use for it.
inline constexpr std::optional<shell::HardwareAcceleration> kDefaultHardwareAcceleration =
    shell::HardwareAcceleration::never;

// The environment variable that overrides the web view's hardware-acceleration
// policy ("on-demand", "always" or "never"), for graphics drivers that
// misbehave and for measuring the policies against each other.
inline constexpr const char* kHardwareAccelerationVariable = "PENRILL_HARDWARE_ACCELERATION";

// The policy a value of that variable names; none for anything else.
std::optional<shell::HardwareAcceleration> parse_hardware_acceleration(std::string_view value);

// The program's built-in configuration: identity, the one window, the page's
// files and the shell service setting. Nothing is read from disk; of the
// environment only the hardware-acceleration override, where a value it does
// not know is reported on standard error and ignored.
Result<shell::Config> build_configuration();

}  // namespace penrill::config
