#pragma once

#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"

namespace penrill::app::commands {

// The command dispatcher: runs the page-callable command named by `call`.
// Returns false when no command has that name (the shell then rejects the call
// as not found); otherwise the call is answered through its responder, at once
// for synchronous commands and when the task ends for asynchronous ones.
bool dispatch(shell::Invocation& call, shell::AppHandle& app);

}  // namespace penrill::app::commands
