#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/single_instance_call.hpp"
#include "shell/service.hpp"

namespace penrill::services {

// Runs in the running instance once per later launch, on the main thread,
// with that launch's argument list and working directory. The launch is
// answered once it returns.
using ForwardCallback = std::function<void(
    shell::AppHandle& app, std::vector<std::string> arguments, std::string working_directory)>;

// One instance per session: the first launch owns the bus name and serves
// "ExecuteCallback"; a later launch calls it with its own arguments and
// working directory and asks the shell to exit without creating a window.
// A later launch that the running instance does not take (the call fails, or
// no answer comes in time) shows its own window, queued for the name. The
// name and the object go before the window does, so that a launch during the
// shutdown starts its own window. Without a usable session bus every launch
// runs alone.
class SingleInstanceService final : public shell::Service {
 public:
  // `arguments` and `working_directory` describe this launch: what is handed
  // over when another instance already runs. With `hand_over_refused` (the
  // running instance already failed this launch) it is not asked again.
  SingleInstanceService(ForwardCallback callback, std::vector<std::string> arguments,
                        std::string working_directory, bool hand_over_refused = false);
  ~SingleInstanceService() override;

  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;
  void window_closing() override;

  struct Serving;

 private:
  ForwardCallback callback_;
  std::vector<std::string> arguments_;
  std::string working_directory_;
  bool hand_over_refused_;
  std::unique_ptr<Serving> serving_;
};

}  // namespace penrill::services
