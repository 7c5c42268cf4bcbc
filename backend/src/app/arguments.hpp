#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace penrill::app::commands {

// Describes a JSON value the way the argument error names what it found,
// e.g. "null", "integer `5`", "map".
std::string describe_json_kind(const nlohmann::json& value);

// Reads the string arguments `keys` of `command` from `args`, in order. The
// first key that is missing or not a JSON string stops the reading with the
// argument error naming that key; later keys are not looked at.
Result<std::vector<std::string>> read_string_args(const nlohmann::json& args,
                                                  std::string_view command,
                                                  std::span<const std::string_view> keys);

// Reads the argument `key` of `command` from `args` as a list of strings.
// Missing, not a list, or an item that is not a string: the argument error
// naming `key`.
Result<std::vector<std::string>> read_string_list_arg(const nlohmann::json& args,
                                                      std::string_view command,
                                                      std::string_view key);

}  // namespace penrill::app::commands
