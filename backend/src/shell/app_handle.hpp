#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace penrill::shell {

// What backend code may ask of the running shell. Lives as long as the shell.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Runs `task` on the shell's task runtime, off the main thread.
  virtual void spawn(std::function<void()> task) = 0;

  // Sends `event` with a JSON payload to every listener in the page. Callable
  // from any thread. Until the page has subscribed to `event` it is held, and
  // delivered in order when the page subscribes.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;

  // Asks for the input focus on the window with `label`, if it exists. Callable
  // from any thread.
  virtual void focus_window(const std::string& label) = 0;

  // Brings the window with `label` to the front for a later launch that
  // carried the desktop's startup-notification id (or activation token):
  // the window takes the launch's time from it, and the desktop's busy
  // cursor for that launch stops. Callable from any thread.
  virtual void present_window(const std::string& label, const std::string& startup_id) {
    (void)startup_id;
    focus_window(label);
  }
};

}  // namespace penrill::shell
