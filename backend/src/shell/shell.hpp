#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/config.hpp"
#include "shell/invocation.hpp"
#include "shell/service.hpp"

namespace penrill::shell {

// Maps a page call to a backend command. Returns false when no command has
// the call's name.
using Dispatcher = std::function<bool(Invocation&, AppHandle&)>;
using SetupHook = std::function<Status(AppHandle&)>;

struct RunOptions {
  // Lets WebKitWebDriver drive the window (started with --automation only).
  bool automation = false;
  // How long the page may take to take a close request before the next
  // request asks natively whether to close anyway.
  int close_answer_wait_ms = 3000;
};

// Assembles the web-view shell: services, setup hook and command dispatcher.
class Builder {
 public:
  Builder& add_service(std::unique_ptr<Service> service);
  Builder& setup(SetupHook hook);
  Builder& dispatcher(Dispatcher dispatcher);

  // Initialises the services in registration order, creates the configured
  // windows and runs the event loop until the main window is destroyed.
  // Returns the process exit status, or the reason the shell could not run.
  Result<int> run(Config config, RunOptions options);

 private:
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_;
  Dispatcher dispatcher_;
};

}  // namespace penrill::shell
