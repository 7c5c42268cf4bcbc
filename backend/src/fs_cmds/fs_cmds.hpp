#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

// The page-callable file-system commands and the routines behind them.
namespace penrill::fs_cmds {

// One row of a folder listing.
struct Entry {
  std::string name;
  std::string path;
  bool is_dir = false;
  // The name on disk is not UTF-8: `name` and `path` are only its shown text,
  // which every command refuses to act on.
  bool invalid_name = false;
};

// One level of `path`: folders first, then the rest, each group by the
// locale-independent Unicode lower-case of its name; hidden names left out.
Result<std::vector<Entry>> list_dir(std::string path);
// The same for a folder already opened as `path`.
Result<std::vector<Entry>> list_open_dir(UniqueDir dir, const std::string& path);

// JSON array of objects with the keys name, path, is_dir in this order, and
// "invalidName": true after them for an entry whose name is not UTF-8.
std::string entries_to_json(const std::vector<Entry>& entries);

// The whole file as UTF-8 text, exactly as stored.
Result<std::string> open_file(std::string path);

// Writes `content` to `path` all or nothing, durable before it returns: a new
// file renamed over the old one (with its mode, owner and group), or the old
// file written in place where it has other names or cannot be replaced.
Status save_file(std::string path, std::string content);

Status rename_path(std::string from, std::string new_name);
Status move_to_dir(std::string from, std::string dest_dir);
Status delete_path(std::string path);

// Internal routines behind rename and move; not callable from the page.
Status move_path(const std::string& from, const std::string& target);
// Copies a file, a folder with all it holds, or a symbolic link as a link
// (links inside a folder too). Fails with the bare system error text of the
// first step that failed, leaving what was copied so far.
Status copy_recursive(const std::string& source, const std::string& target);

}  // namespace penrill::fs_cmds
