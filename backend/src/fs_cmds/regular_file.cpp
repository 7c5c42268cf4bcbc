#include "fs_cmds/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace penrill::fs_cmds {

OpenedFile open_regular_file(const std::string& path, off_t max_bytes) {
  OpenedFile opened;
  opened.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (!opened.fd || ::fstat(opened.fd.get(), &status) != 0) {
    opened.refusal = Refusal::system;
    opened.error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    // Said as the system says it of a folder read as a file.
    opened.refusal = Refusal::system;
    opened.error = EISDIR;
  } else if (!S_ISREG(status.st_mode)) {
    opened.refusal = Refusal::not_regular;
  } else if (status.st_size > max_bytes) {
    opened.refusal = Refusal::too_large;
  }
  if (!opened) {
    opened.fd = UniqueFd();
    return opened;
  }
  opened.size = status.st_size;
  return opened;
}

int read_at_most(int fd, size_t size_hint, size_t max_bytes, std::string& text) {
  // One byte beyond the hint lets the read that meets the end see it without
  // first growing (and copying) the buffer; one beyond the limit tells a file
  // of exactly the limit from a longer one.
  const size_t ceiling = max_bytes + 1;
  text.resize(std::min(size_hint + 1, ceiling));
  size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (filled == ceiling) return EFBIG;
      text.resize(std::min(std::max<size_t>(text.size() * 2, 64 * 1024), ceiling));
    }
    ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled > max_bytes) return EFBIG;
  text.resize(filled);
  return 0;
}

}  // namespace penrill::fs_cmds
