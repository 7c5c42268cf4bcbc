#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/single_instance_call.hpp"
#include "shell/service.hpp"

namespace penrill::services {

// Runs in the running instance once per later launch, on the service's own
// thread, with that launch's argument list and working directory.
using ForwardCallback = std::function<void(
    shell::AppHandle& app, std::vector<std::string> arguments, std::string working_directory)>;

// One instance per session: the first launch owns the bus name and serves
// "ExecuteCallback"; a later launch calls it with its own arguments and
// working directory and asks the shell to exit without creating a window.
// Without a usable session bus every launch runs alone.
class SingleInstanceService final : public shell::Service {
 public:
  // `arguments` and `working_directory` describe this launch: what is handed
  // over when another instance already runs.
  SingleInstanceService(ForwardCallback callback, std::vector<std::string> arguments,
                        std::string working_directory);
  ~SingleInstanceService() override;

  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;

  struct Serving;

 private:
  ForwardCallback callback_;
  std::vector<std::string> arguments_;
  std::string working_directory_;
  std::unique_ptr<Serving> serving_;
};

}  // namespace penrill::services
