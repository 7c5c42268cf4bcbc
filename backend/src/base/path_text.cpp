/*
 * Works on paths as text, mostly by cutting them at "/" into views and comparing or rejoining the
 * pieces. `split` feeds both the single-path queries and `folded`, which `lexically_inside` uses
 * to compare two paths component by component. Symbolic links are not consulted there, so ".."
 * simply cancels the name before it.
 */
#include "base/path_text.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/gobject_ptr.hpp"

namespace penrill {

namespace {

// The components of `path` after its root, without empty and "." pieces.
// `leading_dot` tells whether a relative path starts with a "." piece, which
// counts as a component of its own when nothing follows.
struct Pieces {
  // Views into the string given to `split`, which must outlive them.
  std::vector<std::string_view> names;
  bool leading_dot = false;
};

Pieces split(std::string_view path) {
  Pieces pieces;
  size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(start, end - start);
    // Only the piece before the first "/" counts: "./a" sets the flag, while "/." does not, its
    // first piece being empty.
    if (first && piece == ".") pieces.leading_dot = true;
    if (!piece.empty() && piece != ".") pieces.names.push_back(piece);
    first = false;
    start = end + 1;
  }
  return pieces;
}

std::string_view trim_trailing(std::string_view path) {
  // Drop final "/" and "." pieces; keep a root "/" and a leading ".".
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Removing just the "." leaves a slash for the next round: "/a/./" becomes "/a/.", "/a/" and
    // then "/a".
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(1);
      continue;
    }
    return path;
  }
}

// The components of `path` made absolute against `cwd`, with ".." folded.
std::vector<std::string_view> folded(std::string_view path, const std::string& cwd) {
  // The result points into both `path` and `cwd`, so the caller keeps both alive while using it.
  std::vector<std::string_view> out;
  auto add = [&out](std::string_view text) {
    for (std::string_view name : split(text).names) {
      if (name == "..") {
        // A ".." at the root has nothing to remove and is dropped: "/../a" folds to {a}.
        if (!out.empty()) out.pop_back();
      } else {
        out.push_back(name);
      }
    }
  };
  if (!path.starts_with('/')) add(cwd);
  add(path);
  return out;
}

}  // namespace

std::string current_folder() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer that is too small is worth another try, at double the size.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

std::string absolute_path(const std::string& path) {
  if (path.empty()) return {};
  // The new GFile comes with a reference of its own, so it is adopted; `retain` would leak it.
  auto file = GRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
  GCharPtr absolute(g_file_get_path(file.get()));
  return absolute ? std::string(absolute.get()) : path;
}

std::string join_path(std::string_view base, std::string_view tail) {
  if (tail.starts_with('/') || base.empty()) return std::string(tail);
  std::string joined(base);
  if (!base.ends_with('/')) joined += '/';
  joined.append(tail);
  return joined;
}

std::optional<std::string> parent_folder(std::string_view path) {
  Pieces pieces = split(path);
  if (pieces.names.empty() && !pieces.leading_dot) return std::nullopt;  // "/" or ""
  std::string_view trimmed = trim_trailing(path);
  size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return std::string();  // a bare name
  // The slash is kept in the cut so that "/a" leaves "/" rather than ""; for "a/b" the trim then
  // turns "a/" into "a".
  std::string_view parent = trim_trailing(trimmed.substr(0, slash + 1));
  return std::string(parent);
}

std::optional<std::string> file_name_of(std::string_view path) {
  Pieces pieces = split(path);
  if (pieces.names.empty() || pieces.names.back() == "..") return std::nullopt;
  return std::string(pieces.names.back());
}

bool lexically_inside(std::string_view from, std::string_view target) {
  std::string cwd;
  if (!from.starts_with('/') || !target.starts_with('/')) {
    // Read once, so both paths are resolved against the same folder.
    cwd = current_folder();
    if (cwd.empty()) return false;
  }
  auto outer = folded(from, cwd);
  auto inner = folded(target, cwd);
  // Equal lengths cannot be strictly below, and the check keeps `inner[i]` in range. "/a/b/../bc"
  // folds to {a, bc}, so it is not inside "/a/b".
  if (inner.size() <= outer.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i) {
    if (outer[i] != inner[i]) return false;
  }
  return true;
}

}  // namespace penrill
