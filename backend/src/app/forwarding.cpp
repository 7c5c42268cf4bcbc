/*
 * Handles a later launch inside the running instance, using the folder that launch was made from
 * to find the file it names.
 */
#include "app/forwarding.hpp"

#include "config/configuration.hpp"
#include "base/json_text.hpp"
#include "app/startup_file.hpp"

namespace penrill::app::forwarding {

std::optional<std::string> forwarded_file(std::span<const std::string> arguments,
                                          const std::string& working_directory) {
  return startup::choose_startup_file(arguments, working_directory);
}

void forward_launch(shell::AppHandle& app, std::vector<std::string> arguments,
                    std::string working_directory) {
  // Done before looking for a file, so a launch that names none still brings the window forward.
  app.focus_window(config::kMainWindowLabel);
  if (auto file = forwarded_file(arguments, working_directory)) {
    app.emit(kOpenPathEvent, json_string(*file));
  }
}

}  // namespace penrill::app::forwarding
