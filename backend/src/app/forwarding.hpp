#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.hpp"

namespace penrill::app::forwarding {

inline constexpr const char* kOpenPathEvent = "open-path";

// The file a later launch hands over: its chosen argument, made absolute
// against the launch's own working directory, or none.
std::optional<std::string> forwarded_file(std::span<const std::string> arguments,
                                          const std::string& working_directory);

// How a later launch passes its startup-notification id to the running
// instance: an element right after the program's name in the handed-over
// arguments, where it is read as an option and never as a file.
inline constexpr std::string_view kStartupIdPrefix = "--startup-id=";

// The launch's startup-notification id as the desktop gave it: X11's
// DESKTOP_STARTUP_ID, else Wayland's XDG_ACTIVATION_TOKEN; empty for none.
std::string launch_startup_id();

// The arguments to hand over: `arguments` with `startup_id`, when there is
// one, placed after the program's name.
std::vector<std::string> with_startup_id(std::vector<std::string> arguments,
                                         std::string_view startup_id);

// Takes the startup-notification id that with_startup_id placed out of
// `arguments`; empty when there is none.
std::string take_startup_id(std::vector<std::string>& arguments);

// Runs in the running instance for every later launch: brings the main
// window to the front (with the launch's startup-notification id) and, when the launch named a
// file, sends it to the page as "open-path". Only asks the shell for operations callable from any
// thread.
void forward_launch(shell::AppHandle& app, std::vector<std::string> arguments,
                    std::string working_directory);

}  // namespace penrill::app::forwarding
