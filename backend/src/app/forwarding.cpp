#include "app/forwarding.hpp"

#include <cstdlib>

#include "app/startup_file.hpp"
#include "base/json_text.hpp"
#include "config/configuration.hpp"

namespace penrill::app::forwarding {

std::optional<std::string> forwarded_file(std::span<const std::string> arguments,
                                          const std::string& working_directory) {
  return startup::choose_startup_file(arguments, working_directory);
}

std::string launch_startup_id() {
  for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

std::vector<std::string> with_startup_id(std::vector<std::string> arguments,
                                         std::string_view startup_id) {
  if (startup_id.empty() || arguments.empty()) return arguments;
  arguments.insert(arguments.begin() + 1, std::string(kStartupIdPrefix) + std::string(startup_id));
  return arguments;
}

std::string take_startup_id(std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || !arguments[1].starts_with(kStartupIdPrefix)) return {};
  std::string startup_id = arguments[1].substr(kStartupIdPrefix.size());
  arguments.erase(arguments.begin() + 1);
  return startup_id;
}

void forward_launch(shell::AppHandle& app, std::vector<std::string> arguments,
                    std::string working_directory) {
  std::string startup_id = take_startup_id(arguments);
  app.present_window(config::kMainWindowLabel, startup_id);
  if (auto file = forwarded_file(arguments, working_directory)) {
    app.emit(kOpenPathEvent, json_string(*file));
  }
}

}  // namespace penrill::app::forwarding
