#pragma once

#include <optional>
#include <string>

#include "shell/service.hpp"

namespace penrill::services {

// Why "open with the default application" refuses `target`, or none when it
// accepts it. Any non-empty path or address is accepted, except one holding a
// NUL byte, which the system would read as a shorter path naming another file.
std::optional<std::string> open_refusal(const std::string& target);

// "opener.open_path": hands a file path (or an address) to the desktop's
// default application for its type.
class OpenerService final : public shell::Service {
 public:
  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;
};

}  // namespace penrill::services
