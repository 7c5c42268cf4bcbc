#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"

namespace penrill::app::forwarding {

inline constexpr const char* kOpenPathEvent = "open-path";

// The file a later launch hands over: its chosen argument, made absolute
// against the launch's own working directory, or none.
std::optional<std::string> forwarded_file(std::span<const std::string> arguments,
                                          const std::string& working_directory);

// Runs in the running instance for every later launch: focuses the main
// window and, when the launch named a file, sends it to the page as
// "open-path". Only asks the shell for operations callable from any thread.
void forward_launch(shell::AppHandle& app, std::vector<std::string> arguments,
                    std::string working_directory);

}  // namespace penrill::app::forwarding
