#pragma once

#include <span>

#include "shell/config.hpp"

namespace penrill::config {

// The page's files, embedded at build time from the built page folder.
std::span<const shell::Asset> built_in_assets();

}  // namespace penrill::config
