/*
 * Turns the process's command line into at most one path to open, and words the notice for options
 * it does not know. `get_startup_file` reads the arguments and the working folder and hands both
 * to `choose_startup_file`, which picks an element and then resolves it. `unknown_options` walks
 * an argument list on its own and shares no state with that path; in both walks "--" ends the
 * options.
 */
#include "app/startup_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "base/path_text.hpp"
#include "base/utf8_text.hpp"

namespace penrill::app::startup {

std::optional<std::string> choose_file_argument(std::span<const std::string> arguments) {
  bool options_ended = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    // Tested before the "--" check, so a second "--" counts as a file name: {"penrill", "--",
    // "--"} yields "--".
    if (options_ended || !arguments[i].starts_with('-')) return arguments[i];
    if (arguments[i] == "--") options_ended = true;
  }
  return std::nullopt;
}

std::vector<std::string> unknown_options(std::span<const std::string> arguments) {
  std::vector<std::string> unknown;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& element = arguments[i];
    if (element == "--") break;
    // The size test passes over both "" and a lone "-".
    if (element.size() < 2 || !element.starts_with('-')) continue;
    if (std::find(std::begin(kKnownOptions), std::end(kKnownOptions), element) ==
        std::end(kKnownOptions)) {
      unknown.push_back(element);
    }
  }
  return unknown;
}

std::string unknown_option_message(std::string_view option) {
  std::string text = "penrill: unknown option ";
  // As text, on one line whatever it holds.
  for (char c : to_text(option)) text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  text += " (passed over; to open a file whose name begins with \"-\", write -- before it)";
  return text;
}

std::string resolve_against(std::string_view element, std::string_view directory) {
  if (element.empty() || element.starts_with('/')) return std::string(element);
  if (!directory.starts_with('/')) return std::string(element);

  // Final slashes go, but a root "/" stays; the check before each append then keeps "/" plus "a"
  // from becoming "//a".
  std::string resolved(directory);
  while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  size_t start = 0;
  // The inclusive bound admits one last empty component, which is dropped like the others.
  // "./a//b/" against "/home/" gives "/home/a/b", and the final slash is put back after the loop.
  while (start <= element.size()) {
    size_t end = element.find('/', start);
    if (end == std::string_view::npos) end = element.size();
    std::string_view component = element.substr(start, end - start);
    if (!component.empty() && component != ".") {
      if (resolved.back() != '/') resolved += '/';
      resolved += component;
    }
    start = end + 1;
  }
  // A trailing slash says the element names a folder; keep that meaning.
  if (element.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

std::vector<std::string> process_arguments() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string raw{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  size_t start = 0;
  // Each argument ends with a NUL, so the bound is strict: the last NUL does not begin another
  // element. An empty argument survives, as "a\0\0b\0" gives "a", "" and "b". If the file cannot
  // be opened, the list is empty and no file is chosen.
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return arguments;
}

std::optional<std::string> choose_startup_file(std::span<const std::string> arguments,
                                               std::string_view directory) {
  auto chosen = choose_file_argument(arguments);
  if (!chosen) return std::nullopt;
  return resolve_against(*chosen, directory);
}

std::optional<std::string> get_startup_file() {
  return choose_startup_file(process_arguments(), current_folder());
}

}  // namespace penrill::app::startup
