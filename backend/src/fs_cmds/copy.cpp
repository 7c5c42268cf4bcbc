#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "base/path_text.hpp"
#include "base/system_error.hpp"
#include "base/write_all.hpp"
#include "fs_cmds/file_kind.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "fs_cmds/messages.hpp"
#include "fs_cmds/unique_fd.hpp"

namespace penrill::fs_cmds {

namespace {

Error system_failure(int error) { return fail(system_error_text(error)); }

int copy_bytes_by_reading(int from, int to) {
  std::string buffer(128 * 1024, '\0');
  for (;;) {
    ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (int error = write_all(to, std::string_view(buffer).substr(0, static_cast<size_t>(got)))) {
      return error;
    }
  }
}

// Copies from the current offsets to the end; returns 0 or an errno.
int copy_bytes(int from, int to) {
  bool copied_any = false;
  for (;;) {
    ssize_t got = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (got > 0) {
      copied_any = true;
      continue;
    }
    if (got == 0) {
      // Some pseudo files report no size and yield nothing here; reading
      // them is the way to be sure.
      return copied_any ? 0 : copy_bytes_by_reading(from, to);
    }
    if (errno == EINTR) continue;
    // Kernels or file systems that cannot copy between these two files; the
    // offsets have advanced past whatever was already copied.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EPERM) {
      return copy_bytes_by_reading(from, to);
    }
    return errno;
  }
}

// A single file: the source must be (or a link must name) a regular file.
Status copy_file(const std::string& source, const std::string& target) {
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the
  // kind of file is checked on what was actually opened.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in) return system_failure(errno);
  struct stat status;
  if (::fstat(in.get(), &status) != 0) return system_failure(errno);
  if (!S_ISREG(status.st_mode)) return fail(std::string(messages::kNotRegularFile));

  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out) return system_failure(errno);
  if (int error = copy_bytes(in.get(), out.get())) return system_failure(error);
  if (::fchmod(out.get(), status.st_mode & 07777) != 0) return system_failure(errno);
  if (int error = out.close_checked()) return system_failure(error);
  return success();
}

// Creates `path` and any missing folders above it; a folder already there is
// accepted.
int make_folders(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT) {
    std::optional<std::string> parent = parent_folder(path);
    if (parent && !parent->empty() && *parent != path) {
      if (int parent_error = make_folders(*parent)) return parent_error;
      if (::mkdir(path.c_str(), 0777) == 0) return 0;
      error = errno;
    }
  }
  struct stat status;
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return 0;
  return error;
}

}  // namespace

Status copy_recursive(const std::string& source, const std::string& target) {
  if (!is_folder(source)) return copy_file(source, target);

  if (int error = make_folders(target)) return system_failure(error);
  UniqueDir dir(::opendir(source.c_str()));
  if (!dir) return system_failure(errno);

  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return system_failure(errno);
      return success();
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;

    std::string from = join_path(source, name);
    std::string to = join_path(target, name);
    EntryKind kind = entry_kind(dir.get(), *entry);
    if (kind.error) return system_failure(kind.error);
    Status copied = kind.is_folder ? copy_recursive(from, to) : copy_file(from, to);
    if (!copied) return copied;
  }
}

}  // namespace penrill::fs_cmds
