#pragma once

#include <string>

namespace penrill::fs_cmds {

// Removes the folder `path` with everything inside it, following no symbolic
// link inside it. Stops at the first failure; returns 0 or its errno.
int remove_tree(const std::string& path);

}  // namespace penrill::fs_cmds
