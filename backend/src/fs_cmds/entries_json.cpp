#include <string_view>

#include "fs_cmds/fs_cmds.hpp"
#include "fs_cmds/utf8_text.hpp"

namespace penrill::fs_cmds {

namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Appends `text` as a JSON string. Runs of plain bytes are copied whole;
// only quotes, backslashes and control characters are escaped.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Records built by list_dir are valid already; others are repaired so the
  // result is always well-formed JSON.
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = to_text(text);
    text = repaired;
  }
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

}  // namespace

std::string entries_to_json(const std::vector<Entry>& entries) {
  static constexpr std::string_view kName = "{\"name\":";
  static constexpr std::string_view kPath = ",\"path\":";
  static constexpr std::string_view kIsDir = ",\"is_dir\":";

  size_t size = 2;
  for (const Entry& entry : entries) {
    size +=
        kName.size() + kPath.size() + kIsDir.size() + 12 + entry.name.size() + entry.path.size();
  }
  std::string out;
  out.reserve(size);

  out += '[';
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (i > 0) out += ',';
    out += kName;
    append_json_string(out, entry.name);
    out += kPath;
    append_json_string(out, entry.path);
    out += kIsDir;
    out += entry.is_dir ? "true}" : "false}";
  }
  out += ']';
  return out;
}

}  // namespace penrill::fs_cmds
