#pragma once

#include <string>
#include <string_view>

// Every error text of the file-system commands, in one place. Paths are
// printed as they came, without quotes or escaping.
namespace penrill::fs_cmds::messages {

inline std::string join3(std::string_view a, std::string_view b, std::string_view c) {
  std::string text;
  text.reserve(a.size() + b.size() + c.size());
  text.append(a).append(b).append(c);
  return text;
}

inline std::string cannot_list(std::string_view path, std::string_view error) {
  return join3("Cannot list ", path, ": ") + std::string(error);
}
inline std::string cannot_read(std::string_view path, std::string_view error) {
  return join3("Cannot read ", path, ": ") + std::string(error);
}
inline std::string cannot_save(std::string_view path, std::string_view error) {
  return join3("Cannot save ", path, ": ") + std::string(error);
}
inline std::string no_parent(std::string_view from) {
  return join3("", from, " has no parent directory");
}
inline std::string no_file_name(std::string_view from) {
  return join3("", from, " has no file name");
}
inline std::string already_exists(std::string_view target) {
  return join3("", target, " already exists");
}
inline std::string cannot_move(std::string_view from, std::string_view error) {
  return join3("Cannot move ", from, ": ") + std::string(error);
}
inline std::string inside_itself(std::string_view from, std::string_view target) {
  return cannot_move(from, join3(target, " is inside ", from));
}
inline std::string copied_not_removed(std::string_view target, std::string_view from,
                                      std::string_view error) {
  return join3("Copied to ", target, " but failed to remove ") + join3(from, ": ", error);
}
// The largest size a file may have, in whole MiB.
inline std::string too_large(long long max_bytes) {
  return "the file is larger than " + std::to_string(max_bytes >> 20) +
         " MiB, the most penrill opens";
}
inline std::string cannot_delete(std::string_view path, std::string_view error) {
  return join3("Cannot delete ", path, ": ") + std::string(error);
}

// Detected by the program itself rather than reported by a system call.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// A path reaches the system as a C string, which ends at the first NUL byte:
// such a path would name another file, so it is refused before any call.
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";
// A pipe, a device or a socket may never end, or wait for a writer forever.
inline constexpr std::string_view kNotARegularFile = "not a regular file";
// A name of 255 bytes, the usual limit, less the 10 of ".trashinfo".
inline constexpr size_t kLongestTrashableName = 245;
inline constexpr std::string_view kNameTooLongForTrash =
    "its name is too long for the Trash (at most 245 bytes); rename it shorter, then delete it";
inline constexpr std::string_view kNotRegularFile =
    "the source path is neither a regular file nor a symlink to a regular file";

}  // namespace penrill::fs_cmds::messages
