#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/responder.hpp"

namespace penrill::shell {

// Script message handler names the page posts to.
inline constexpr const char* kCommandHandler = "penrill";          // {cmd, args}
inline constexpr const char* kOperationHandler = "penrill_shell";  // {op, args}

struct ChannelHandlers {
  // Whether messages are accepted now: the view shows the built-in page.
  std::function<bool()> trusted;
  std::function<void(std::string name, nlohmann::json args, Responder)> command;
  std::function<void(std::string name, nlohmann::json args, Responder)> operation;
};

// Connects both handlers to `manager`. Every message is answered exactly once:
// with the answer's JSON text as a string, which the page parses, or rejected
// with one line of text. `handlers` must outlive the manager's signal
// connections.
void install_channel(WebKitUserContentManager* manager, ChannelHandlers* handlers);

}  // namespace penrill::shell
