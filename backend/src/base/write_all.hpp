#pragma once

#include <string_view>

namespace penrill {

// Writes all of `bytes` to `fd` from its current offset, going on after short
// writes and interrupted calls. Returns 0 or the errno of the failing write.
int write_all(int fd, std::string_view bytes);

}  // namespace penrill
