#include "watch/watch_service.hpp"

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"

namespace penrill::watch {

namespace {

constexpr const char* kChangedEvent = "file-changed";

std::optional<std::string> string_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

Result<shell::ServiceStart> WatchService::initialize(shell::ServiceContext& context) {
  shell::AppHandle* app = &context.app;
  watch_ = std::make_unique<DocumentWatch>([app](const std::string& path, DiskState state) {
    nlohmann::json payload = {{"path", path}, {"change", disk_state_name(state)}};
    app->emit(kChangedEvent, json_text(payload));
  });
  DocumentWatch* watch = watch_.get();
  context.operations.add(
      "watch.follow", [watch](const nlohmann::json& args, shell::Responder responder) {
        std::string token =
            watch->follow(shell::string_field(args, "path"), string_arg(args, "baseline"));
        responder.succeed(json_string(token));
      });
  context.operations.add("watch.check", [watch](const nlohmann::json& args,
                                                shell::Responder responder) {
    Assessment found = watch->check(shell::string_field(args, "path"));
    nlohmann::json answer = {{"state", disk_state_name(found.state)}, {"version", found.version}};
    responder.succeed(json_text(answer));
  });
  return shell::ServiceStart::proceed;
}

shell::Dispatcher WatchService::observing(WatchService& service, shell::Dispatcher inner) {
  return [&service, inner = std::move(inner)](shell::Invocation& call, shell::AppHandle& app) {
    if (!inner(call, app)) return false;
    DocumentWatch* watch = service.watch();
    if (!watch) return true;
    // Synchronous commands have finished here, before the monitor's events
    // for their own writes are delivered on this thread.
    const std::string& name = call.command;
    if (name == "open_file") {
      if (auto path = string_arg(call.args, "path")) watch->observe_read(*path);
    } else if (name == "save_file") {
      auto path = string_arg(call.args, "path");
      auto found = call.args.is_object() ? call.args.find("content") : call.args.end();
      if (path && found != call.args.end() && found->is_string()) {
        watch->observe_write(*path, found->get_ref<const std::string&>());
      }
    } else if (name == "rename_path" || name == "move_to_dir") {
      if (auto from = string_arg(call.args, "from")) watch->observe_removal(*from);
    } else if (name == "delete_path") {
      if (auto path = string_arg(call.args, "path")) watch->observe_removal(*path);
    }
    return true;
  };
}

}  // namespace penrill::watch
