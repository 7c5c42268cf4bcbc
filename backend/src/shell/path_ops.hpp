#pragma once

#include <optional>
#include <string>

namespace penrill::shell {

// The path without its last component: "" for a bare name, "/" for a name
// directly under the root, none for "/" and for the empty path.
std::optional<std::string> parent_folder(const std::string& path);

}  // namespace penrill::shell
