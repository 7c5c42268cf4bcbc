#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace penrill {

// JSON text of a string. Invalid UTF-8 is replaced rather than thrown on.
inline std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string json_optional_string(const std::optional<std::string>& text) {
  return text ? json_string(*text) : "null";
}

inline constexpr const char* kJsonNull = "null";

}  // namespace penrill
