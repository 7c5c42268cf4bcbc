#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "base/path_text.hpp"
#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "base/write_all.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "fs_cmds/messages.hpp"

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

  // O_NOFOLLOW: a link standing at the target is never written through.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) return system_failure(errno);
  if (int error = copy_bytes(in.get(), out.get())) return system_failure(error);
  if (::fchmod(out.get(), status.st_mode & 07777) != 0) return system_failure(errno);
  if (int error = out.close_checked()) return system_failure(error);
  return success();
}

// The text of the symbolic link at `path`, whatever its length.
int read_link(const std::string& path, std::string& text) {
  text.resize(256);
  for (;;) {
    ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
    if (got < 0) return errno;
    if (static_cast<size_t>(got) < text.size()) {
      text.resize(static_cast<size_t>(got));
      return 0;
    }
    text.resize(text.size() * 2);
  }
}

// A symbolic link is copied as a link with the same text, whether it names a
// file, a folder or nothing: relative links inside a moved folder still lead
// where they led, and nothing outside the folder is copied into it.
Status copy_link(const std::string& source, const std::string& target) {
  std::string text;
  if (int error = read_link(source, text)) return system_failure(error);
  if (::symlink(text.c_str(), target.c_str()) != 0) return system_failure(errno);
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
  struct stat status;
  if (::lstat(source.c_str(), &status) != 0) return system_failure(errno);
  if (S_ISLNK(status.st_mode)) return copy_link(source, target);
  if (!S_ISDIR(status.st_mode)) return copy_file(source, target);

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

    Status copied = copy_recursive(join_path(source, name), join_path(target, name));
    if (!copied) return copied;
  }
}

}  // namespace penrill::fs_cmds
