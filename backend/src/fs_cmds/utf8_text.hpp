#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 checks for text that reaches the page: file content must be valid as
// it stands, file names are shown with the bad bytes replaced.
namespace penrill::fs_cmds {

// Checks complete sequences of `bytes` from the start. Returns the length of
// the prefix that is valid and ends on a sequence boundary; `invalid` is set
// when the scan stopped at an ill-formed sequence rather than at a sequence
// that is cut off by the end of `bytes` (which a later chunk may complete).
size_t check_utf8(std::string_view bytes, bool& invalid);

inline bool is_valid_utf8(std::string_view bytes) {
  bool invalid = false;
  return check_utf8(bytes, invalid) == bytes.size();
}

namespace detail {
// The byte-at-a-time check; check_utf8 must always agree with it.
size_t check_utf8_portable(std::string_view bytes, bool& invalid);
// The length of a prefix of `bytes` that is valid and ends on a sequence
// boundary, found 32 bytes at a time where the processor allows (else 0).
size_t valid_prefix_wide(const unsigned char* bytes, size_t size);
}  // namespace detail

// `bytes` as text: each maximal ill-formed subpart (the recommended practice
// of the Unicode standard) becomes one U+FFFD.
std::string to_text(std::string_view bytes);

// Appends `to_text(bytes)` to `out`.
void append_text(std::string& out, std::string_view bytes);

}  // namespace penrill::fs_cmds
