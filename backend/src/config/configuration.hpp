#pragma once

#include "base/result.hpp"
#include "shell/config.hpp"

namespace penrill::config {

inline constexpr const char* kProductName = "penrill";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kIdentifier = "org.penrill.editor";
inline constexpr const char* kMainWindowLabel = "main";

// The program's built-in configuration: identity, the one window, the page's
// files and the shell service setting. Nothing is read from disk or environment.
Result<shell::Config> build_configuration();

}  // namespace penrill::config
