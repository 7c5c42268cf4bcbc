/*
 * Registers the page's recovery operations and turns each call into a task for one worker thread.
 * The thread that receives a call only reads the arguments, and for a write also asks for the
 * baseline. The file work and the answer happen in the task, where the store's Status becomes null
 * or an error message. Since a single worker runs every task in the order posted, the store needs
 * no lock, and a removal cannot be overtaken by a write asked for earlier.
 */
#include "recovery/recovery_service.hpp"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include "base/gobject_ptr.hpp"
#include "base/json_text.hpp"
#include "base/path_text.hpp"

namespace penrill::recovery {

namespace {

// An absent value goes to the page as null, so an untitled document stays distinct from one with
// an empty path.
nlohmann::json optional_json(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

using SharedResponder = std::shared_ptr<shell::Responder>;

// Tasks are copyable functions; the responder that answers once is shared.
SharedResponder share(shell::Responder responder) {
  return std::make_shared<shell::Responder>(std::move(responder));
}

void answer(shell::Responder& responder, const Status& status) {
  if (status) {
    responder.succeed(kJsonNull);
  } else {
    responder.fail(status.error());
  }
}

}  // namespace

RecoveryService::RecoveryService(BaselineOf baseline_of, std::string folder)
    : baseline_of_(std::move(baseline_of)),
      store_(std::make_shared<Store>(std::move(folder), this_instance())) {}

// The operations share ownership of the store but hold only a plain pointer to the worker, which
// is a member, so they may be called only while this service exists.
Result<shell::ServiceStart> RecoveryService::initialize(shell::ServiceContext& context) {
  auto store = store_;
  auto* worker = &worker_;
  auto baseline_of = baseline_of_;

  context.operations.add(
      "recovery.write",
      [store, worker, baseline_of](const nlohmann::json& args, shell::Responder responder) {
        Record record;
        std::string path = shell::string_field(args, "path");
        // An empty path means an untitled document: the record then has neither path nor baseline.
        if (!path.empty()) {
          // Kept absolute: the next start may run in another working folder.
          record.path = absolute_path(path);
          // Asked here and not in the task, because the callback belongs to the calling thread. It
          // gets the path as the page gave it, not the absolute one.
          if (baseline_of) record.baseline = baseline_of(path);
        }
        record.text = shell::string_field(args, "text");
        worker->post([store, record = std::move(record), responder = share(std::move(responder))] {
          answer(*responder, store->write(record));
        });
      });
  context.operations.add("recovery.remove",
                         [store, worker](const nlohmann::json&, shell::Responder responder) {
                           worker->post([store, responder = share(std::move(responder))] {
                             answer(*responder, store->remove());
                           });
                         });
  context.operations.add(
      "recovery.leftovers", [store, worker](const nlohmann::json&, shell::Responder responder) {
        worker->post([store, responder = share(std::move(responder))] {
          nlohmann::json list = nlohmann::json::array();
          // Claiming renames files on disk, so asking a second time does not list the same claims
          // again. With nothing to claim the answer is an empty list.
          for (Leftover& leftover : store->claim_leftovers()) {
            list.push_back({{"id", leftover.id},
                            {"path", optional_json(leftover.record.path)},
                            {"text", std::move(leftover.record.text)},
                            {"baseline", optional_json(leftover.record.baseline)}});
          }
          responder->succeed(json_text(list));
        });
      });
  context.operations.add(
      "recovery.restore", [store, worker](const nlohmann::json& args, shell::Responder responder) {
        worker->post(
            [store, id = shell::string_field(args, "id"), responder = share(std::move(responder))] {
              // The id was copied out of the arguments before posting, as the task may run after
              // they are gone.
              answer(*responder, store->restore(id));
            });
      });
  context.operations.add(
      "recovery.discard", [store, worker](const nlohmann::json& args, shell::Responder responder) {
        worker->post(
            [store, id = shell::string_field(args, "id"), responder = share(std::move(responder))] {
              answer(*responder, store->discard(id));
            });
      });
  return shell::ServiceStart::proceed;
}

}  // namespace penrill::recovery
