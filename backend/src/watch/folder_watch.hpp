#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/gobject_ptr.hpp"

namespace penrill::watch {

// Watches the folders the sidebar's tree shows open, and tells when one of
// them gains, loses or renames an entry, so that the tree re-lists only that
// folder. Content changes of the entries are not told: the tree does not show
// them. A folder that keeps changing is told of at most once per `period_ms`,
// the first time `period_ms` after its first change. Lives on the main thread.
class FolderWatch {
 public:
  using Notify = std::function<void(const std::string& folder)>;

  explicit FolderWatch(Notify notify, unsigned period_ms = 250);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches exactly `folders` (paths as the page gave them, which are also
  // the paths told): folders no longer among them are dropped, with any
  // notice still pending; those already watched are kept as they are.
  // Answers the folders that could not be watched.
  std::vector<std::string> watch_only(const std::vector<std::string>& folders);

  size_t watched_count() const { return folders_.size(); }

 private:
  struct Folder;
  static void on_event(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data);
  static gboolean on_period_end(gpointer data);

  Notify notify_;
  unsigned period_ms_;
  std::map<std::string, std::unique_ptr<Folder>> folders_;
};

}  // namespace penrill::watch
