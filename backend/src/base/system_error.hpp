#pragma once

#include <string>

namespace penrill {

// The C library's English description of an error number followed by
// " (os error N)", e.g. "No such file or directory (os error 2)". Independent of
// the process locale, which GTK sets from the environment.
std::string system_error_text(int error_number);

}  // namespace penrill
