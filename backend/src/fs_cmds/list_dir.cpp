#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "base/path_text.hpp"
#include "base/system_error.hpp"
#include "base/undecodable_name.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8_text.hpp"
#include "fs_cmds/file_kind.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "fs_cmds/messages.hpp"
#include "fs_cmds/sort_key.hpp"

namespace penrill::fs_cmds {

namespace {

// One record with the key it sorts by: its name in lower case.
struct Row {
  Entry entry;
  std::string key;
};

}  // namespace

Result<std::vector<Entry>> list_dir(std::string path) {
  if (holds_nul({path})) return fail(messages::cannot_list(path, messages::kNulInPath));
  if (auto refusal = undecodable_name_refusal("list", path)) return fail(*refusal);
  UniqueDir dir(::opendir(path.c_str()));
  if (!dir) return fail(messages::cannot_list(path, system_error_text(errno)));

  std::vector<Row> rows;
  for (;;) {
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;  // the end, or a read failure: keep what was read
    std::string_view raw_name = entry->d_name;
    if (raw_name.starts_with('.')) continue;  // hidden, and "." and ".."
    EntryKind kind = entry_kind(dir.get(), *entry);
    if (kind.error) continue;  // gone since it was read, or unreadable: not listed
    Row& row = rows.emplace_back();
    row.entry.name = to_text(raw_name);
    row.entry.invalid_name = row.entry.name != raw_name;
    row.entry.is_dir = kind.is_folder;
    append_lower_case(row.key, row.entry.name);
  }
  // Folders first; then code point order of the lower-cased names, which is
  // the byte order of their UTF-8. The sort is stable: names equal after
  // lower-casing keep the folder's order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    return a.key < b.key;
  });

  std::string base = to_text(path);
  if (!base.ends_with('/')) base += '/';
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  for (Row& row : rows) {
    row.entry.path = base + row.entry.name;
    entries.push_back(std::move(row.entry));
  }
  return entries;
}

}  // namespace penrill::fs_cmds
