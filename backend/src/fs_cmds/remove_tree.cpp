#include "fs_cmds/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/unique_fd.hpp"
#include "fs_cmds/file_kind.hpp"

namespace penrill::fs_cmds {

namespace {

// Empties the folder open as `folder_fd` (which this call takes over).
int empty_folder(int folder_fd) {
  UniqueDir dir(::fdopendir(folder_fd));
  if (!dir) {
    int error = errno;
    ::close(folder_fd);
    return error;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) return errno;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;

    EntryKind kind = entry_kind(dir.get(), *entry);
    if (kind.error) return kind.error;
    bool is_dir = kind.is_folder;
    if (is_dir) {
      // O_NOFOLLOW: should the entry have been swapped for a link since it was
      // read, the link is not followed out of the tree.
      int child = ::openat(::dirfd(dir.get()), entry->d_name,
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return errno;
      if (int error = empty_folder(child)) return error;
    }
    if (::unlinkat(::dirfd(dir.get()), entry->d_name, is_dir ? AT_REMOVEDIR : 0) != 0) {
      return errno;
    }
  }
}

}  // namespace

int remove_tree(const std::string& path) {
  int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return errno;
  if (int error = empty_folder(folder)) return error;
  if (::rmdir(path.c_str()) != 0) return errno;
  return 0;
}

}  // namespace penrill::fs_cmds
