/*
 * Connects the document and folder watches to the page. initialize() creates both, registers the
 * operations that steer them and turns their callbacks into events. observing() wraps the command
 * dispatcher, so that the program's own file commands reach the document watch: for open_file it
 * replaces the responder beforehand, because the text is only seen in the reply, while saves,
 * renames, moves and deletions are told once `inner` has returned. Before initialize() the wrapper
 * just passes calls on.
 */
#include "watch/watch_service.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "base/json_text.hpp"

namespace penrill::watch {

namespace {

constexpr const char* kChangedEvent = "file-changed";
constexpr const char* kFolderChangedEvent = "folder-changed";

std::optional<std::string> string_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Answers an open_file call through `reply` and tells `watch` of the bytes
// the page got: their hash, with the file's status from before they were
// read, is the baseline. Reading the file again to hash it would make a
// change slipped in between the two reads the baseline, and a later Save
// would overwrite it without asking.
shell::Responder telling_read(DocumentWatch* watch, const std::string& path,
                              shell::Responder reply) {
  // Shared, so that the callback's const call operator can still use the responder moved into it.
  auto answer = std::make_shared<shell::Responder>(std::move(reply));
  // `before` is filled in here, ahead of the command, and not when the reply arrives.
  return shell::Responder([watch, path, before = status_of(path), answer](shell::Reply got) {
    if (!got.ok) return answer->fail(std::move(got.body));
    // The body is JSON, so the hash is taken over the decoded text and not over its quoted and
    // escaped form. A body that does not parse to a string is passed on without telling the watch.
    auto text = nlohmann::json::parse(got.body, nullptr, false);
    if (text.is_string()) {
      watch->observe_read(path, before, content_hash(text.get_ref<const std::string&>()));
    }
    // Comes after observe_read(), so a watch.follow sent on receiving the text finds that read
    // already recorded.
    answer->succeed(std::move(got.body));
  });
}

}  // namespace

Result<shell::ServiceStart> WatchService::initialize(shell::ServiceContext& context) {
  // Both watches' callbacks keep this pointer, so the app handle must outlive them.
  shell::AppHandle* app = &context.app;
  watch_ = std::make_unique<DocumentWatch>([app](const std::string& path, DiskState state) {
    nlohmann::json payload = {{"path", path}, {"change", disk_state_name(state)}};
    app->emit(kChangedEvent, json_text(payload));
  });
  // The operations hold a bare pointer, so watch_ must not be replaced while they can be called;
  // the same goes for folders_ below.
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
  folders_ = std::make_unique<FolderWatch>([app](const std::string& folder) {
    app->emit(kFolderChangedEvent, json_text(nlohmann::json{{"path", folder}}));
  });
  FolderWatch* folders = folders_.get();
  context.operations.add("watch.folders",
                         [folders](const nlohmann::json& args, shell::Responder responder) {
                           auto found = args.is_object() ? args.find("paths") : args.end();
                           // An empty list is valid and ends the watching of all folders.
                           if (found == args.end() || !found->is_array()) {
                             return responder.fail("watch.folders needs a list of folder paths");
                           }
                           std::vector<std::string> paths;
                           for (const auto& path : *found) {
                             if (path.is_string()) paths.push_back(path.get<std::string>());
                           }
                           nlohmann::json answer = {{"failed", folders->watch_only(paths)}};
                           responder.succeed(json_text(answer));
                         });
  return shell::ServiceStart::proceed;
}

shell::Dispatcher WatchService::observing(WatchService& service, shell::Dispatcher inner) {
  return [&service, inner = std::move(inner)](shell::Invocation& call, shell::AppHandle& app) {
    // Looked up at each call, since the wrapper can be built before initialize() has created the
    // watch.
    DocumentWatch* watch = service.watch();
    // open_file answers on this thread, within `inner`.
    if (watch && call.command == "open_file") {
      if (auto path = string_arg(call.args, "path")) {
        call.responder = telling_read(watch, *path, std::move(call.responder));
      }
    }
    // The arguments are read again below, so `inner` has to leave call.args intact.
    if (!inner(call, app)) return false;
    if (!watch) return true;
    // Synchronous commands have finished here, before the monitor's events
    // for their own writes are delivered on this thread.
    const std::string& name = call.command;
    if (name == "save_file") {
      auto path = string_arg(call.args, "path");
      auto found = call.args.is_object() ? call.args.find("content") : call.args.end();
      if (path && found != call.args.end() && found->is_string()) {
        // Whether the save succeeded is not known here; observe_write() finds out by comparing the
        // disk with the content.
        watch->observe_write(*path, found->get_ref<const std::string&>());
      }
    } else if (name == "rename_path" || name == "move_to_dir") {
      // Only the old path is told. The new one is not followed until the page names it with
      // watch.follow, and a rename that failed has no effect because the file is still there.
      if (auto from = string_arg(call.args, "from")) watch->observe_removal(*from);
    } else if (name == "delete_path") {
      // Deleting a folder above the followed file counts too, as observe_removal() matches whole
      // leading folders.
      if (auto path = string_arg(call.args, "path")) watch->observe_removal(*path);
    }
    return true;
  };
}

}  // namespace penrill::watch
