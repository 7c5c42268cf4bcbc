#pragma once

#include <memory>

#include "shell/service.hpp"
#include "shell/shell.hpp"
#include "watch/document_watch.hpp"
#include "watch/folder_watch.hpp"

namespace penrill::watch {

// The page's side of the document watch:
//   "watch.follow" {path, baseline?}  follow the open document's file; answers
//                                     the baseline token
//   "watch.check" {path}              {state: same|changed|missing, version}
// and the event "file-changed" {path, change: changed|missing} when another
// program changes, deletes or moves the file. And the tree's side of the
// folder watch:
//   "watch.folders" {paths}           watch exactly these folders; answers
//                                     {failed: [paths not watched]}
// with the event "folder-changed" {path} when another program adds, removes
// or renames an entry of one of them.
class WatchService final : public shell::Service {
 public:
  WatchService() = default;

  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;

  // The watch itself, for the recovery copies and the command observer. Null
  // until the service is initialised.
  DocumentWatch* watch() const { return watch_.get(); }

  // A dispatcher that runs `inner` and then tells `service`'s watch about
  // the document reads and writes and the renames, moves and deletions the
  // command made.
  static shell::Dispatcher observing(WatchService& service, shell::Dispatcher inner);

 private:
  std::unique_ptr<DocumentWatch> watch_;
  std::unique_ptr<FolderWatch> folders_;
};

}  // namespace penrill::watch
