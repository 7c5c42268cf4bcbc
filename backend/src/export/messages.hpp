/*
 * Builds the export's error texts by joining a fixed part to a detail; the prefix tells which step
 * of the export failed.
 */
#pragma once

#include <string>
#include <string_view>

// Every error text of the Pandoc export, in one place.
namespace penrill::exports::messages {

inline std::string with_prefix(std::string_view prefix, std::string_view detail) {
  std::string text;
  // One reservation covers both parts, and the result owns its bytes, so the views may end after
  // the call.
  text.reserve(prefix.size() + detail.size());
  text.append(prefix).append(detail);
  return text;
}

inline std::string temp_file_error(std::string_view error) {
  return with_prefix("Temp file error: ", error);
}
inline std::string sidecar_not_found(std::string_view error) {
  return with_prefix("Pandoc sidecar not found: ", error);
}
inline std::string failed_to_run(std::string_view error) {
  return with_prefix("Pandoc failed to run: ", error);
}
inline std::string pandoc_error(std::string_view standard_error) {
  return with_prefix("Pandoc error: ", standard_error);
}

inline constexpr std::string_view kNulInArgument = "argument contained an unexpected NUL byte";
// The path takes the prefix slot here. For "x" this gives "x has no parent folder", which
// export_pandoc then puts behind "Pandoc sidecar not found: ".
inline std::string no_parent_folder(std::string_view executable) {
  return with_prefix(executable, " has no parent folder");
}

}  // namespace penrill::exports::messages
