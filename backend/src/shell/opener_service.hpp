#pragma once

#include <string>

#include "shell/service.hpp"

namespace penrill::shell {

// Whether "open with the default application" accepts `target`: the whole
// target must match `pattern`.
bool open_target_allowed(const std::string& pattern, const std::string& target);

// "opener.open_path": hands a file path (or an address) to the desktop's
// default application for its type.
class OpenerService final : public Service {
 public:
  Result<ServiceStart> initialize(ServiceContext& context) override;
};

}  // namespace penrill::shell
