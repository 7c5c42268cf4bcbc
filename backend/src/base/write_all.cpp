/*
 * Repeats write(2), dropping what each call accepted, until nothing is left; empty input makes no
 * call and returns 0.
 */
#include "base/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace penrill {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return 0;
}

}  // namespace penrill
