/*
 * Finds a path's parent by text alone, without looking at the file system.
 */
#include "shell/path_ops.hpp"

namespace penrill::shell {

namespace {

std::string trim_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::optional<std::string> parent_folder(const std::string& path) {
  std::string trimmed = trim_trailing_slashes(path);
  if (trimmed.empty() || trimmed == "/") return std::nullopt;
  size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return std::string{};
  // Trims again for doubled slashes: "/a//b/" becomes "/a//b", is cut to "/a/" and ends as "/a".
  std::string parent = trim_trailing_slashes(trimmed.substr(0, slash));
  if (parent.empty()) return std::string{"/"};
  return parent;
}

}  // namespace penrill::shell
