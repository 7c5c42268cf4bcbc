#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/utf8_text.hpp"

namespace penrill {

// JSON text of a string. Invalid UTF-8 is replaced rather than thrown on, by
// the one rule for showing bytes as text (to_text).
inline std::string json_string(const std::string& text) {
  if (!is_valid_utf8(text)) return nlohmann::json(to_text(text)).dump();
  return nlohmann::json(text).dump();
}

inline std::string json_optional_string(const std::optional<std::string>& text) {
  return text ? json_string(*text) : "null";
}

inline constexpr const char* kJsonNull = "null";

}  // namespace penrill
