#pragma once

#include <string>
#include <string_view>

namespace penrill::fs_cmds {

// Appends the full Unicode lower-case of the valid UTF-8 `name` to `out`,
// independent of the process locale: the whole name is mapped at once, so
// context rules such as the final Greek sigma apply.
void append_lower_case(std::string& out, std::string_view name);

// Whether lower-casing leaves `name` as it is, answered cheaply for ASCII
// names; false whenever a full mapping is needed to tell.
bool is_ascii_lower(std::string_view name);

}  // namespace penrill::fs_cmds
