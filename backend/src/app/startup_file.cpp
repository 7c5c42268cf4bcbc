#include "app/startup_file.hpp"

#include <fstream>
#include <iterator>

namespace penrill::startup {

std::optional<std::string> choose_file_argument(std::span<const std::string> arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (!arguments[i].starts_with('-')) return arguments[i];
  }
  return std::nullopt;
}

std::vector<std::string> process_arguments() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string raw{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return arguments;
}

std::optional<std::string> get_startup_file() {
  auto arguments = process_arguments();
  return choose_file_argument(arguments);
}

}  // namespace penrill::startup
