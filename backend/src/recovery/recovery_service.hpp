#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "recovery/recovery_store.hpp"
#include "recovery/serial_worker.hpp"
#include "shell/service.hpp"

namespace penrill::recovery {

// The page's side of the recovery copies, all run off the main thread in the
// order asked:
//   "recovery.write" {path, text}  keeps the open document's unsaved text
//   "recovery.remove"               drops it (saved, discarded, closed)
//   "recovery.leftovers"            claims and answers the copies of ended
//                                   instances: [{id, path, text, baseline}]
//   "recovery.restore" {id}         a claimed copy becomes the open document's
//   "recovery.discard" {id}         a claimed copy is removed
class RecoveryService final : public shell::Service {
 public:
  // `baseline_of(path)` gives the watcher's token for the file the document
  // belongs to; it is called on the main thread.
  using BaselineOf = std::function<std::optional<std::string>(const std::string& path)>;

  explicit RecoveryService(BaselineOf baseline_of, std::string folder = default_folder());

  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;

 private:
  BaselineOf baseline_of_;
  std::shared_ptr<Store> store_;
  // Declared last so that it is destroyed first, finishing its tasks while
  // the store is still there.
  SerialWorker worker_;
};

}  // namespace penrill::recovery
