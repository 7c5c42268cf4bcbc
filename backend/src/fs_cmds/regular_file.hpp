#pragma once

#include <sys/types.h>

#include <string>

#include "base/unique_fd.hpp"

namespace penrill::fs_cmds {

// The largest file read as a document: far above the longest notes the
// editor handles well, and far below what would exhaust memory.
inline constexpr off_t kMaxDocumentBytes = off_t{256} << 20;

// Why a file was not opened for reading.
enum class Refusal {
  none,
  system,       // the open or its status failed, or a folder; see `error`
  not_regular,  // a pipe, a device or a socket
  too_large,    // more than the limit it was opened with
};

struct OpenedFile {
  UniqueFd fd;
  Refusal refusal = Refusal::none;
  int error = 0;
  off_t size = 0;  // as the file reported it when opened

  explicit operator bool() const { return refusal == Refusal::none; }
};

// Opens `path` (following links) for reading without ever waiting: a named
// pipe with no writer or a device that never ends would hold the caller. The
// kind and size are checked on what was actually opened, so a file swapped
// after a check cannot slip through. Only a regular file of at most
// `max_bytes` is accepted.
OpenedFile open_regular_file(const std::string& path, off_t max_bytes);

// Reads `fd` to its end, at most `max_bytes`: returns 0, the errno of a
// failed read, or EFBIG when the file holds more (it grew since it was
// opened, or reports no size). `size_hint` sizes the first buffer.
int read_at_most(int fd, size_t size_hint, size_t max_bytes, std::string& text);

}  // namespace penrill::fs_cmds
