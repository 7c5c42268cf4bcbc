// The launcher: decides with GLib and GIO alone whether this launch only hands
// its arguments to an instance already running, and loads the window part
// (GTK, WebKitGTK and the rest of the program) only when it will show a
// window. A later launch thus ends without paying for the web engine's
// libraries.
#include <cstdio>

#include "app/forwarding.hpp"
#include "app/startup_file.hpp"
#include "base/path_text.hpp"
#include "config/configuration.hpp"
#include "main/window_library.hpp"
#include "services/single_instance_call.hpp"

using namespace penrill;

namespace {

// Whether a running instance took this launch. Without a bus, or with
// nobody owning the name, the window part decides again as it starts (and
// hands over itself should another instance have won the name meanwhile).
services::HandOver hand_to_running_instance(const std::vector<std::string>& arguments) {
  auto bus = services::open_session_bus();
  if (!bus) return services::HandOver::nobody;
  const std::string name = services::single_instance_bus_name(config::kIdentifier);
  services::HandOver outcome = services::hand_over(
      bus.get(), name, services::single_instance_object_path(name),
      app::forwarding::with_startup_id(arguments, app::forwarding::launch_startup_id()),
      current_folder());
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return outcome;
}

}  // namespace

int main() {
  const std::vector<std::string> arguments = app::startup::process_arguments();
  const services::HandOver outcome = hand_to_running_instance(arguments);
  if (outcome != services::HandOver::taken) {
    // An instance that could not take the launch is not asked again.
    return launcher::run_window(outcome == services::HandOver::refused);
  }
  for (const std::string& option : app::startup::unknown_options(arguments)) {
    std::fprintf(stderr, "%s\n", app::startup::unknown_option_message(option).c_str());
  }
  return 0;
}
