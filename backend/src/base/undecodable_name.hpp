#pragma once

#include <optional>
#include <string>
#include <string_view>

// Names that are not UTF-8 reach the page only as text with U+FFFD in place
// of the bad bytes, and that text names another file, or none. Rather than
// act on it, every operation on such a name is refused with one message.
namespace penrill {

// "penrill cannot {verb} {path}: its name is not valid UTF-8", the path shown
// as text (to_text).
std::string undecodable_name_message(std::string_view verb, std::string_view path);

// Whether `path` is the shown text of a name that is not UTF-8: one of its
// components holds U+FFFD and its folder holds an entry whose name is not
// UTF-8 but reads as that component once replaced. Lists only the folders of
// such components; a path without U+FFFD is never looked up.
bool stands_for_undecodable_name(std::string_view path);

// The refusal for acting (`verb`) on `path` when its bytes are not UTF-8 or it
// stands for a name that is not; none otherwise.
std::optional<std::string> undecodable_name_refusal(std::string_view verb, std::string_view path);

}  // namespace penrill
