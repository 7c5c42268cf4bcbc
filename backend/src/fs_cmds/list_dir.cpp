#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/system_error.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "fs_cmds/messages.hpp"
#include "fs_cmds/path_text.hpp"
#include "fs_cmds/sort_key.hpp"
#include "fs_cmds/unique_fd.hpp"
#include "fs_cmds/utf8_text.hpp"

namespace penrill::fs_cmds {

namespace {

// Whether the entry itself is a folder; none when its type cannot be read.
// A symbolic link is never a folder here, whatever it names.
std::optional<bool> entry_is_dir(DIR* dir, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat status;
  if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return S_ISDIR(status.st_mode);
}

// One entry as read. Its name and its lower-cased sort key live in two
// shared buffers (the key in the name buffer when lower-casing changes
// nothing), so reading a large folder allocates little per entry and each
// name is lower-cased once.
struct Row {
  uint64_t head;  // the key's first eight bytes, big-endian, zero-padded
  size_t name_start;
  size_t key_start;
  size_t order;  // position in the folder's own order
  // A file name has at most 255 bytes; replacement characters and
  // lower-casing lengthen it a few times at most.
  uint16_t name_length;
  uint16_t key_length;
  bool key_in_names;
  bool is_dir;
};

uint64_t head_of(std::string_view key) {
  // Names hold no zero byte, so zero padding puts a shorter key first, as the
  // full comparison does.
  uint64_t head = 0;
  for (size_t i = 0; i < 8; ++i) {
    head = (head << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }
  return head;
}

class Listing {
 public:
  // `size_hint` is the folder's size in bytes. Space is reserved from it, so
  // that the buffers seldom grow by copying; what is reserved but not used
  // costs no memory, since untouched pages are never mapped in.
  explicit Listing(size_t size_hint) {
    rows_.reserve(size_hint / 16);
    names_.reserve(size_hint);
  }

  void add(std::string_view raw_name, bool is_dir) {
    Row row{};
    row.is_dir = is_dir;
    row.order = rows_.size();
    row.name_start = names_.size();
    if (is_valid_utf8(raw_name)) {
      names_.append(raw_name);
    } else {
      append_text(names_, raw_name);
    }
    row.name_length = static_cast<uint16_t>(names_.size() - row.name_start);
    std::string_view name = std::string_view(names_).substr(row.name_start, row.name_length);

    if (is_ascii_lower(name)) {
      row.key_in_names = true;
      row.key_start = row.name_start;
      row.key_length = row.name_length;
    } else {
      row.key_start = keys_.size();
      append_lower_case(keys_, name);
      row.key_length = static_cast<uint16_t>(keys_.size() - row.key_start);
    }
    row.head = head_of(key(row));
    rows_.push_back(row);
  }

  // Folders first; then code point order of the lower-cased names, which is
  // the byte order of their UTF-8 (string_view compares bytes as unsigned).
  // Names equal after lower-casing keep the folder's order: the position
  // decides last, which makes this sort stable without a merge buffer.
  void sort() {
    std::sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) {
      if (a.is_dir != b.is_dir) return a.is_dir;
      if (a.head != b.head) return a.head < b.head;
      int order = key(a).compare(key(b));
      if (order != 0) return order < 0;
      return a.order < b.order;
    });
  }

  std::vector<Entry> entries(const std::string& base) const {
    std::vector<Entry> entries(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
      const Row& row = rows_[i];
      std::string_view name = std::string_view(names_).substr(row.name_start, row.name_length);
      Entry& entry = entries[i];
      entry.name.assign(name);
      entry.path.reserve(base.size() + name.size());
      entry.path.append(base).append(name);
      entry.is_dir = row.is_dir;
    }
    return entries;
  }

 private:
  std::string_view key(const Row& row) const {
    const std::string& buffer = row.key_in_names ? names_ : keys_;
    return std::string_view(buffer).substr(row.key_start, row.key_length);
  }

  std::string names_;
  std::string keys_;
  std::vector<Row> rows_;
};

}  // namespace

Result<std::vector<Entry>> list_dir(std::string path) {
  if (holds_nul({path})) return fail(messages::cannot_list(path, messages::kNulInPath));
  UniqueDir dir(::opendir(path.c_str()));
  if (!dir) return fail(messages::cannot_list(path, system_error_text(errno)));

  struct stat folder;
  size_t size_hint = ::fstat(::dirfd(dir.get()), &folder) == 0 && folder.st_size > 0
                         ? static_cast<size_t>(folder.st_size)
                         : 0;
  Listing listing(std::min<size_t>(size_hint, 64 << 20));
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;  // the end, or a read failure: keep what was read
    std::string_view raw_name = entry->d_name;
    if (raw_name.starts_with('.')) continue;  // hidden, and "." and ".."
    std::optional<bool> is_dir = entry_is_dir(dir.get(), entry);
    if (!is_dir) continue;
    listing.add(raw_name, *is_dir);
  }
  listing.sort();

  std::string base = to_text(path);
  if (!base.ends_with('/')) base += '/';
  return listing.entries(base);
}

}  // namespace penrill::fs_cmds
