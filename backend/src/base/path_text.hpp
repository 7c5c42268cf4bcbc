#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Lexical path handling shared by the file commands and the shell. Nothing
// here touches the disk; `current_folder`, `absolute_path` and
// `lexically_inside` read the working folder.
namespace penrill {

// Whether any of `paths` holds a NUL byte, which the system would take as
// the path's end.
inline bool holds_nul(std::initializer_list<std::string_view> paths) {
  for (std::string_view path : paths) {
    if (path.find('\0') != std::string_view::npos) return true;
  }
  return false;
}

// The process's working folder; empty when it cannot be read (removed, or
// out of reach).
std::string current_folder();

// `path` made absolute against the working folder, "." and ".." folded and
// repeated "/" merged, as GIO names a local file; "" stays "".
std::string absolute_path(const std::string& path);

// `base` joined with `tail`: a `tail` that begins with "/" replaces `base`,
// an empty `base` yields `tail`, and "/" is added only where `base` lacks one.
std::string join_path(std::string_view base, std::string_view tail);

// `path` without its last component: final "/" and "." components are
// disregarded, so "/a/." and "/a/" give "/", as does "/a" and "//a"; a bare
// name gives "". None for "/" and for the empty path.
std::optional<std::string> parent_folder(std::string_view path);

// The last component of `path`; none for "/", "", "." and a final "..".
std::optional<std::string> file_name_of(std::string_view path);

// Whether `target` names a place strictly below `from`, comparing whole
// components after making both absolute against the working folder, dropping
// "." and empty components and folding "..".
bool lexically_inside(std::string_view from, std::string_view target);

}  // namespace penrill
