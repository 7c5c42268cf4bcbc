/*
 * Words an errno value; a number the C library does not know, such as 9999, reads "Unknown error
 * 9999 (os error 9999)".
 */
#include "base/system_error.hpp"

#include <string.h>

namespace penrill {

std::string system_error_text(int error_number) {
  const char* description = strerrordesc_np(error_number);
  std::string text = description ? description : "Unknown error " + std::to_string(error_number);
  text += " (os error " + std::to_string(error_number) + ")";
  return text;
}

}  // namespace penrill
