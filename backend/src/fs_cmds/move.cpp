#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "base/path_text.hpp"
#include "base/system_error.hpp"
#include "base/undecodable_name.hpp"
#include "fs_cmds/file_kind.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "fs_cmds/messages.hpp"
#include "fs_cmds/remove_tree.hpp"

namespace penrill::fs_cmds {

namespace {

struct FreeDeleter {
  void operator()(char* memory) const { ::free(memory); }
};

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// `target` with its existing part resolved through symbolic links and the
// missing rest appended; none when that cannot be worked out.
std::optional<std::string> resolve_existing_part(const std::string& target) {
  std::vector<std::string> missing;  // names below the existing part, last first
  std::string probe = target;
  for (;;) {
    if (std::optional<std::string> real = real_path(probe)) {
      std::string resolved = std::move(*real);
      for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        resolved = join_path(resolved, *name);
      }
      return resolved;
    }
    if (errno != ENOENT) return std::nullopt;
    std::optional<std::string> name = file_name_of(probe);
    std::optional<std::string> parent = parent_folder(probe);
    if (!name || !parent) return std::nullopt;
    missing.push_back(std::move(*name));
    probe = parent->empty() ? "." : std::move(*parent);
  }
}

// The same question as `lexically_inside`, asked of the places the paths
// lead to: a symbolic link on the way to `target` can lead back into `from`,
// where copying would never end.
bool resolved_inside(const std::string& from, const std::string& target) {
  std::optional<std::string> real_from = real_path(from);
  if (!real_from) return false;
  std::optional<std::string> real_target = resolve_existing_part(target);
  return real_target && lexically_inside(*real_from, *real_target);
}

bool exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

bool exists_nofollow(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// Removes what a failed copy made at `target`: a folder with all it holds,
// anything else on its own. No link is followed.
void remove_partial_copy(const std::string& target) {
  struct stat status;
  if (::lstat(target.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    remove_tree(target);
  } else {
    ::unlink(target.c_str());
  }
}

bool is_symlink(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Removes `from` after it was copied: a folder with all it holds (only the
// link, where `from` is a link to a folder), anything else on its own.
int remove_original(const std::string& from) {
  if (is_folder(from) && !is_symlink(from)) return remove_tree(from);
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

// Renames without replacing: a file another program put at the target after
// the existence check stays where it is. Returns 0 or the errno.
int rename_no_replace(const std::string& from, const std::string& target) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  int error = errno;
  // File systems without the flag: fall back to the plain rename.
  if (error != EINVAL && error != ENOSYS) return error;
  return ::rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Status move_path(const std::string& from, const std::string& target) {
  if (exists(target)) return fail(messages::already_exists(target));
  // A folder cannot move below itself; the system refuses the rename and a
  // copy would nest ever deeper copies until paths grow too long.
  if (is_folder(from) && lexically_inside(from, target)) {
    return fail(messages::inside_itself(from, target));
  }

  int renamed = rename_no_replace(from, target);
  if (renamed == EEXIST) {
    if (exists(target)) return fail(messages::already_exists(target));
    // Only a broken symbolic link stands there, which does not count.
    renamed = ::rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
  }
  if (renamed == 0) return success();

  // The rename failed (another file system, most often); its error is not
  // reported, since the copy below either succeeds or names its own failure.
  if (is_folder(from) && resolved_inside(from, target)) {
    return fail(messages::inside_itself(from, target));
  }
  // Only what this move copies is removed again should the copy fail.
  bool target_was_free = !exists_nofollow(target);
  Status copied = copy_recursive(from, target);
  if (!copied) {
    // A half copy would stand in the way of every retry ("already exists");
    // the source is still whole. The copy's error is the one to report.
    if (target_was_free) remove_partial_copy(target);
    return fail(messages::cannot_move(from, copied.error()));
  }

  if (int error = remove_original(from)) {
    return fail(messages::copied_not_removed(target, from, system_error_text(error)));
  }
  return success();
}

Status rename_path(std::string from, std::string new_name) {
  if (holds_nul({from, new_name})) return fail(messages::cannot_move(from, messages::kNulInPath));
  if (auto refusal = undecodable_name_refusal("rename", from)) return fail(*refusal);
  std::optional<std::string> parent = parent_folder(from);
  if (!parent) return fail(messages::no_parent(from));
  return move_path(from, join_path(*parent, new_name));
}

Status move_to_dir(std::string from, std::string dest_dir) {
  if (holds_nul({from, dest_dir})) return fail(messages::cannot_move(from, messages::kNulInPath));
  for (const std::string& path : {from, dest_dir}) {
    if (auto refusal = undecodable_name_refusal("move", path)) return fail(*refusal);
  }
  std::optional<std::string> name = file_name_of(from);
  if (!name) return fail(messages::no_file_name(from));
  return move_path(from, join_path(dest_dir, *name));
}

}  // namespace penrill::fs_cmds
