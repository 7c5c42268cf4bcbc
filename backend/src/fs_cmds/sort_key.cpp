#include "fs_cmds/sort_key.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace penrill::fs_cmds {

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void append_lower_case(std::string& out, std::string_view name) {
  // For ASCII the full mapping is exactly A-Z to a-z (no context rule touches
  // ASCII in the root locale), so ICU is needed only for other names.
  if (is_ascii(name)) {
    for (char c : name) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  text.toUTF8String(out);
}

}  // namespace penrill::fs_cmds
