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

// Opens the file a save writes to, creating it when there is none; says
// whether this call created it. O_EXCL tells a file made here from one that
// appeared meanwhile. A dangling link is followed to create the file it
// names, which is then not counted as made here (its name is not `path`).
UniqueFd open_for_save(const std::string& path, bool& created) {
  created = false;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd || errno != ENOENT) return fd;
  fd = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd) {
    created = true;
    return fd;
  }
  if (errno != EEXIST) return fd;
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
}

// Removes the file a failed save created, unless another file has taken its
// name since: a save that fails leaves no empty file behind.
void remove_created(const std::string& path, const struct stat& opened) {
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0) return;
  if (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) ::unlink(path.c_str());
}

// The file is opened without truncation and cut to the new length only after
// the new text is written, so a save that fails early leaves the old text.
Status save_file(std::string path, std::string content) {
  if (holds_nul({path})) return fail(messages::cannot_save(path, messages::kNulInPath));
  // Never written under the shown text of a name that is not UTF-8.
  if (auto refusal = undecodable_name_refusal("save", path)) return fail(*refusal);

  bool created = false;
  UniqueFd fd = open_for_save(path, created);
  if (!fd) return fail(messages::cannot_save(path, system_error_text(errno)));
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) {
    return fail(messages::cannot_save(path, system_error_text(errno)));
  }
  auto failed = [&](int error) {
    if (created) remove_created(path, status);
    return fail(messages::cannot_save(path, system_error_text(error)));
  };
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
