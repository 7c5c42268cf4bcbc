#include "base/utf8_text.hpp"

#include <glib.h>

namespace penrill {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 that `bytes` begins with. GLib's check stops
// at a NUL byte as well, which is a character of its own here.
size_t valid_prefix(std::string_view bytes) {
  size_t valid = 0;
  while (valid < bytes.size()) {
    const gchar* end = nullptr;
    g_utf8_validate_len(bytes.data() + valid, bytes.size() - valid, &end);
    valid = static_cast<size_t>(end - bytes.data());
    if (valid == bytes.size() || bytes[valid] != '\0') break;
    ++valid;
  }
  return valid;
}

// The length of the maximal ill-formed subpart at the start of `bytes`, which
// does not begin with a well-formed sequence: the lead byte and the trailing
// bytes that could still have completed it.
size_t ill_formed_length(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  size_t trailing;
  unsigned low = 0x80, high = 0xBF;  // range of the first trailing byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 1;  // C0, C1, F5..FF and stray trailing bytes
  }
  size_t length = 1;
  for (; length <= trailing && length < bytes.size(); ++length) {
    auto byte = static_cast<unsigned char>(bytes[length]);
    if (byte < low || byte > high) break;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return valid_prefix(bytes) == bytes.size(); }

void append_text(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    size_t valid = valid_prefix(bytes);
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    out.append(kReplacement);
    bytes.remove_prefix(ill_formed_length(bytes));
  }
}

std::string to_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  append_text(out, bytes);
  return out;
}

std::string without_nul(std::string text) {
  for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at)) {
    text.replace(at, 1, kReplacement);
  }
  return text;
}

}  // namespace penrill
