/*
 * Matches an incoming call to a command by name, reads its arguments against the keys that command
 * declares, and runs it. A synchronous command returns JSON text, which dispatch passes to the
 * responder; an asynchronous one is given the responder and answers itself. New commands are added
 * as entries of kCommands.
 */
#include "lib/command_table.hpp"

#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include "lib/arguments.hpp"
#include "lib/json_text.hpp"
#include "lib/startup_file.hpp"

namespace penrill::commands {

namespace {

using Arguments = std::vector<std::string>;
// A synchronous command answers with the JSON text of its result.
using SyncRun = Result<std::string> (*)(Arguments&);
// An asynchronous command answers through the responder when its task ends.
using AsyncRun = void (*)(Arguments, shell::Responder, shell::AppHandle&);

// At least one of sync and async must be set, as dispatch calls sync whenever async is null. With
// both set, async wins.
struct Command {
  std::string_view name;
  std::span<const std::string_view> keys;
  SyncRun sync = nullptr;
  AsyncRun async = nullptr;
};

template <typename T>
Result<std::string> as_json(Result<T> result, std::string (*encode)(const T&)) {
  if (!result) return fail(result.error());
  return encode(result.value());
}

constexpr std::array<std::string_view, 0> kNoKeys{};

Result<std::string> run_get_startup_file(Arguments&) {
  return json_optional_string(startup::get_startup_file());
}

constexpr std::array kCommands{
    Command{"get_startup_file", kNoKeys, run_get_startup_file},
};

// The first match wins, so a second entry with the same name would not be reached.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

bool dispatch(shell::Invocation& call, shell::AppHandle& app) {
  const Command* command = find_command(call.command);
  // False means only that the name is unknown; the responder is untouched. A command that fails
  // still returns true.
  if (!command) return false;

  auto arguments = read_string_args(call.args, command->name, command->keys);
  if (!arguments) {
    call.responder.fail(arguments.error());
    return true;
  }
  if (command->async) {
    // The responder is moved away here, so nothing after this may answer through the call.
    command->async(std::move(arguments.value()), std::move(call.responder), app);
    return true;
  }
  auto result = command->sync(arguments.value());
  if (result) {
    call.responder.succeed(std::move(result.value()));
  } else {
    call.responder.fail(result.error());
  }
  return true;
}

}  // namespace penrill::commands
