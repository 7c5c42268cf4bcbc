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
#include "base/unique_fd.hpp"
#include "base/utf8_text.hpp"
#include "base/write_all.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "fs_cmds/messages.hpp"
#include "fs_cmds/regular_file.hpp"
#include "fs_cmds/replace_file.hpp"

namespace penrill::fs_cmds {

namespace {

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
  OpenedFile opened = open_regular_file(path, kMaxDocumentBytes);
  switch (opened.refusal) {
    case Refusal::none:
      break;
    case Refusal::system:
      return fail(messages::cannot_read(path, system_error_text(opened.error)));
    case Refusal::not_regular:
      return fail(messages::cannot_read(path, messages::kNotARegularFile));
    case Refusal::too_large:
      return fail(messages::cannot_read(path, messages::too_large(kMaxDocumentBytes)));
  }

  std::string text;
  int error = 0;
  try {
    error = read_at_most(opened.fd.get(), static_cast<size_t>(opened.size),
                         static_cast<size_t>(kMaxDocumentBytes), text);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  } catch (const std::length_error&) {
    error = ENOMEM;
  }
  // A file that grew past the limit while it was read, or that reports no
  // size (files under /proc) and holds more.
  if (error == EFBIG)
    return fail(messages::cannot_read(path, messages::too_large(kMaxDocumentBytes)));
  if (error) return fail(messages::cannot_read(path, system_error_text(error)));
  if (!is_valid_utf8(text)) return fail(messages::cannot_read(path, messages::kNotUtf8));
  return text;
}

namespace {

int fsync_retrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// Writes over the old file, which keeps its inode and so its links, owner,
// mode and any other name. The file is not truncated before the new text is
// written and cut to the new length only after it, so a save that fails early
// leaves the old text.
Status save_in_place(const std::string& path, int fd, const struct stat& status,
                     std::string_view content) {
  auto failed = [&](int error) {
    return fail(messages::cannot_save(path, system_error_text(error)));
  };
  bool regular = S_ISREG(status.st_mode);
  auto length = static_cast<off_t>(content.size());
  if (regular && length > 0) {
    if (int error = reserve_space(fd, status, length)) return failed(error);
  }
  // A fresh descriptor starts at offset 0: the text goes to the file's start.
  if (int error = write_all(fd, content)) return failed(error);
  if (regular && ::ftruncate(fd, length) != 0) return failed(errno);
  if (regular) {
    if (int error = fsync_retrying(fd)) return failed(error);
  }
  return success();
}

}  // namespace

// A save replaces the file by renaming a complete, durable new one over it
// (see replace_file.hpp) and writes in place only where the replacement would
// change what the user relies on: a file with other names (hard links), one
// whose owner or group cannot be kept, one in a folder that takes no new
// file, or what is not a regular file. A symbolic link is followed: its
// target is replaced and the link stays.
Status save_file(std::string path, std::string content) {
  if (holds_nul({path})) return fail(messages::cannot_save(path, messages::kNulInPath));
  // Never written under the shown text of a name that is not UTF-8.
  if (auto refusal = undecodable_name_refusal("save", path)) return fail(*refusal);
  auto failed = [&](int error) {
    return fail(messages::cannot_save(path, system_error_text(error)));
  };

  std::string target;
  if (int error = follow_last_links(path, target)) return failed(error);
  // Opening for writing asks the system whether this user may write the file,
  // which a replacement in a writable folder would otherwise not ask.
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd && errno != ENOENT) return failed(errno);
  struct stat status;
  if (fd && ::fstat(fd.get(), &status) != 0) return failed(errno);

  if (!fd || (S_ISREG(status.st_mode) && status.st_nlink == 1)) {
    Replacement replaced = replace_file(target, content, fd ? &status : nullptr);
    if (replaced.kind == Replacement::failed) return failed(replaced.error);
    if (replaced.kind == Replacement::done) {
      remove_leftover_temporaries(target);
      return success();
    }
  }
  Status saved = save_in_place(path, fd.get(), status, content);
  if (!saved) return saved;
  if (int error = fd.close_checked()) return failed(error);
  remove_leftover_temporaries(target);
  return success();
}

}  // namespace penrill::fs_cmds
