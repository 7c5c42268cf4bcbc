#pragma once

#include <string>
#include <string_view>

namespace penrill::fs_cmds {

// Appends the full Unicode lower-case of the valid UTF-8 `name` to `out`,
// independent of the process locale: the whole name is mapped at once, so
// context rules such as the final Greek sigma apply.
void append_lower_case(std::string& out, std::string_view name);

}  // namespace penrill::fs_cmds
