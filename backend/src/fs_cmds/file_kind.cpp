/*
 * Tells folders from other entries, through links by path or without following them for a
 * listing's entry.
 */
#include "fs_cmds/file_kind.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace penrill::fs_cmds {

bool is_folder(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

EntryKind entry_kind(DIR* dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return {.is_folder = entry.d_type == DT_DIR};
  struct stat status;
  // On failure is_folder stays false, so callers must check error first, as list_dir does.
  if (::fstatat(::dirfd(dir), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return {.error = errno};
  }
  return {.is_folder = S_ISDIR(status.st_mode)};
}

}  // namespace penrill::fs_cmds
