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

namespace json_detail {

template <typename Json>
bool holds_invalid_utf8(const Json& value) {
  if (value.is_string()) {
    return !is_valid_utf8(value.template get_ref<const typename Json::string_t&>());
  }
  if (value.is_object()) {
    for (auto item = value.begin(); item != value.end(); ++item) {
      if (!is_valid_utf8(item.key()) || holds_invalid_utf8(item.value())) return true;
    }
  } else if (value.is_array()) {
    for (const Json& item : value) {
      if (holds_invalid_utf8(item)) return true;
    }
  }
  return false;
}

template <typename Json>
Json as_valid_utf8(const Json& value) {
  if (value.is_string())
    return Json(to_text(value.template get_ref<const typename Json::string_t&>()));
  if (value.is_object()) {
    Json out = Json::object();
    for (auto item = value.begin(); item != value.end(); ++item) {
      out[to_text(item.key())] = as_valid_utf8(item.value());
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(as_valid_utf8(item));
    return out;
  }
  return value;
}

}  // namespace json_detail

// Compact JSON text of `value`, with every string and key that is not valid
// UTF-8 shown by the same rule as json_string (to_text). Copies nothing when
// all of it is valid already.
template <typename Json>
std::string json_text(const Json& value) {
  if (!json_detail::holds_invalid_utf8(value)) return value.dump();
  return json_detail::as_valid_utf8(value).dump();
}

}  // namespace penrill
