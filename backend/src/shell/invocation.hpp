#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "shell/responder.hpp"

namespace penrill::shell {

// One call from the page: a command name, its JSON object of named arguments,
// and the way to answer it.
struct Invocation {
  std::string command;
  nlohmann::json args;
  Responder responder;
};

}  // namespace penrill::shell
