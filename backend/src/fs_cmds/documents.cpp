#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include "base/path_text.hpp"
#include "base/system_error.hpp"
#include "base/undecodable_name.hpp"
#include "base/utf8_text.hpp"
#include "base/write_all.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "fs_cmds/messages.hpp"
#include "fs_cmds/unique_fd.hpp"

namespace penrill::fs_cmds {

namespace {

// Reads `fd` to its end into `text`; returns 0 or the errno of the failure.
int read_all(int fd, size_t size_hint, std::string& text) {
  // One byte beyond the hint lets the read that meets the end see it without
  // first growing (and copying) the buffer.
  text.resize(size_hint + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == text.size()) text.resize(std::max<size_t>(text.size() * 2, 64 * 1024));
    ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  text.resize(filled);
  return 0;
}

// Makes sure the file can hold `length` bytes before any old byte is
// overwritten, so that a full disk or a file-size limit fails the save while
// the old content is still whole. Returns 0 or the errno that must fail it.
int reserve_space(int fd, const struct stat& before, off_t length) {
  int result;
  do {
    result = ::fallocate(fd, 0, 0, length);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  int error = errno;
  // A file system without preallocation: write without the guard.
  if (error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) return 0;
  // A failed preallocation may have left the file longer; the bytes below the
  // old length were never touched.
  struct stat after;
  if (::fstat(fd, &after) == 0 && after.st_size != before.st_size) {
    // Should this fail as well, the first error is still the one to report.
    if (::ftruncate(fd, before.st_size) != 0) return error;
  }
  return error;
}

}  // namespace

Result<std::string> open_file(std::string path) {
  if (holds_nul({path})) return fail(messages::cannot_read(path, messages::kNulInPath));
  if (auto refusal = undecodable_name_refusal("open", path)) return fail(*refusal);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(messages::cannot_read(path, system_error_text(errno)));

  struct stat status;
  size_t size_hint = 0;
  if (::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    size_hint = static_cast<size_t>(status.st_size);
  }

  std::string text;
  int error = 0;
  try {
    error = read_all(fd.get(), size_hint, text);
  } catch (const std::bad_alloc&) {
    // A (perhaps sparse) file larger than the memory the process can have.
    error = ENOMEM;
  } catch (const std::length_error&) {
    error = ENOMEM;
  }
  if (error) return fail(messages::cannot_read(path, system_error_text(error)));
  if (!is_valid_utf8(text)) return fail(messages::cannot_read(path, messages::kNotUtf8));
  return text;
}

// The file is opened without truncation and cut to the new length only after
// the new text is written, so a save that fails early leaves the old text.
Status save_file(std::string path, std::string content) {
  auto failed = [&path](int error) {
    return fail(messages::cannot_save(path, system_error_text(error)));
  };
  if (holds_nul({path})) return fail(messages::cannot_save(path, messages::kNulInPath));
  // Never written under the shown text of a name that is not UTF-8.
  if (auto refusal = undecodable_name_refusal("save", path)) return fail(*refusal);

  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return failed(errno);

  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return failed(errno);
  bool regular = S_ISREG(status.st_mode);
  auto length = static_cast<off_t>(content.size());

  if (regular && length > 0) {
    if (int error = reserve_space(fd.get(), status, length)) return failed(error);
  }
  // A fresh descriptor starts at offset 0: the text goes to the file's start.
  if (int error = write_all(fd.get(), content)) return failed(error);
  if (regular && ::ftruncate(fd.get(), length) != 0) return failed(errno);
  if (int error = fd.close_checked()) return failed(error);
  return success();
}

}  // namespace penrill::fs_cmds
