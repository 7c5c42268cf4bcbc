#pragma once

#include <string>
#include <string_view>

// UTF-8 checks for text that reaches the page: file content must be valid as
// it stands, file names are shown with the bad bytes replaced.
namespace penrill {

// Whether `bytes` are well-formed UTF-8 (NUL counts as a character).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as text: each maximal ill-formed subpart (the recommended practice
// of the Unicode standard) becomes one U+FFFD.
std::string to_text(std::string_view bytes);

// Appends `to_text(bytes)` to `out`.
void append_text(std::string& out, std::string_view bytes);

// `text` with each NUL byte shown as U+FFFD, for text that travels as a C
// string, which would end at the first NUL (a path with one, quoted in an
// error).
std::string without_nul(std::string text);

}  // namespace penrill
