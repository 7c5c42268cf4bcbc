#include "base/undecodable_name.hpp"

#include <dirent.h>

#include <memory>

#include "base/unique_fd.hpp"
#include "base/utf8_text.hpp"

namespace penrill {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Whether `folder` holds an entry whose name is not UTF-8 and is shown as
// `shown`.
bool holds_undecodable_twin(const std::string& folder, std::string_view shown) {
  UniqueDir dir(::opendir(folder.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (!is_valid_utf8(name) && to_text(name) == shown) return true;
  }
  return false;
}

}  // namespace

std::string undecodable_name_message(std::string_view verb, std::string_view path) {
  std::string text = "penrill cannot ";
  text.append(verb).append(" ");
  append_text(text, path);
  text.append(": its name is not valid UTF-8");
  return text;
}

bool stands_for_undecodable_name(std::string_view path) {
  if (path.find(kReplacement) == std::string_view::npos) return false;
  // The folder each component lives in, as written: components are added as
  // they are passed, so "." and ".." keep their meaning.
  std::string folder = path.starts_with('/') ? "/" : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (component.find(kReplacement) != std::string_view::npos &&
        holds_undecodable_twin(folder.empty() ? "." : folder, component)) {
      return true;
    }
    if (!component.empty()) {
      if (!folder.empty() && !folder.ends_with('/')) folder += '/';
      folder.append(component);
    }
    start = end + 1;
  }
  return false;
}

std::optional<std::string> undecodable_name_refusal(std::string_view verb, std::string_view path) {
  if (!is_valid_utf8(path) || stands_for_undecodable_name(path)) {
    return undecodable_name_message(verb, path);
  }
  return std::nullopt;
}

}  // namespace penrill
