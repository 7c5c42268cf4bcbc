#include "fs_cmds/utf8_text.hpp"

#include <cstdint>
#include <cstring>

namespace penrill::fs_cmds {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One step of decoding at `p`: a well-formed sequence, or the maximal subpart
// of an ill-formed one, which is cut short either by a wrong byte or by `end`.
struct Step {
  size_t length;
  bool valid;
  bool truncated;
};

Step next_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned lead = p[0];
  if (lead < 0x80) return {1, true, false};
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
    return {1, false, false};  // C0, C1, F5..FF and stray trailing bytes
  }
  for (size_t i = 1; i <= trailing; ++i) {
    if (p + i == end) return {i, false, true};
    unsigned byte = p[i];
    if (byte < low || byte > high) return {i, false, false};
    low = 0x80;
    high = 0xBF;
  }
  return {trailing + 1, true, false};
}

// Length of the leading run of ASCII bytes, eight at a time.
size_t ascii_run(const unsigned char* p, size_t size) {
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    uint64_t a, b, c, d;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    std::memcpy(&c, p + i + 16, 8);
    std::memcpy(&d, p + i + 24, 8);
    if ((a | b | c | d) & 0x8080808080808080ULL) break;
  }
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < size && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

size_t detail::check_utf8_portable(std::string_view bytes, bool& invalid) {
  invalid = false;
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  const unsigned char* p = begin;
  while (p < end) {
    p += ascii_run(p, static_cast<size_t>(end - p));
    while (p < end && *p >= 0x80) {
      Step step = next_sequence(p, end);
      if (!step.valid) {
        invalid = !step.truncated;
        return static_cast<size_t>(p - begin);
      }
      p += step.length;
    }
  }
  return bytes.size();
}

size_t check_utf8(std::string_view bytes, bool& invalid) {
  size_t checked =
      detail::valid_prefix_wide(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  size_t rest = detail::check_utf8_portable(bytes.substr(checked), invalid);
  return checked + rest;
}

void append_text(std::string& out, std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  const unsigned char* p = begin;
  const unsigned char* copied = begin;  // start of the valid bytes not yet appended
  while (p < end) {
    Step step = next_sequence(p, end);
    if (!step.valid) {
      out.append(reinterpret_cast<const char*>(copied), static_cast<size_t>(p - copied));
      out.append(kReplacement);
      copied = p + step.length;
    }
    p += step.length;
  }
  out.append(reinterpret_cast<const char*>(copied), static_cast<size_t>(end - copied));
}

std::string to_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  append_text(out, bytes);
  return out;
}

}  // namespace penrill::fs_cmds
