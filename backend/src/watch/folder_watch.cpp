#include "watch/folder_watch.hpp"

#include <set>

namespace penrill::watch {

namespace {

// Events that change what a listing of the folder shows.
bool changes_listing(GFileMonitorEvent event) {
  switch (event) {
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED:
    case G_FILE_MONITOR_EVENT_RENAMED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct FolderWatch::Folder {
  FolderWatch* owner = nullptr;
  std::string path;
  GRef<GFileMonitor> monitor;
  guint pending = 0;  // the timeout that will tell of the folder, or 0

  ~Folder() {
    if (pending) g_source_remove(pending);
    if (monitor) {
      g_signal_handlers_disconnect_by_data(monitor.get(), this);
      g_file_monitor_cancel(monitor.get());
    }
  }
};

FolderWatch::FolderWatch(Notify notify, unsigned period_ms)
    : notify_(std::move(notify)), period_ms_(period_ms) {}

FolderWatch::~FolderWatch() = default;

std::vector<std::string> FolderWatch::watch_only(const std::vector<std::string>& folders) {
  std::set<std::string> wanted(folders.begin(), folders.end());
  std::erase_if(folders_, [&](const auto& item) { return !wanted.contains(item.first); });
  std::vector<std::string> failed;
  for (const std::string& path : wanted) {
    if (path.empty() || folders_.contains(path)) continue;
    GRef<GFile> file = GRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
    // A monitor on a missing path succeeds and would wait for it to appear.
    if (g_file_query_file_type(file.get(), G_FILE_QUERY_INFO_NONE, nullptr) !=
        G_FILE_TYPE_DIRECTORY) {
      failed.push_back(path);
      continue;
    }
    GError* raw_error = nullptr;
    GRef<GFileMonitor> monitor = GRef<GFileMonitor>::adopt(
        g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!monitor) {
      failed.push_back(path);
      continue;
    }
    auto folder = std::make_unique<Folder>();
    folder->owner = this;
    folder->path = path;
    folder->monitor = std::move(monitor);
    g_signal_connect(folder->monitor.get(), "changed", G_CALLBACK(on_event), folder.get());
    folders_.emplace(path, std::move(folder));
  }
  return failed;
}

void FolderWatch::on_event(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
  auto* folder = static_cast<Folder*>(data);
  // A notice already pending covers this change too.
  if (!changes_listing(event) || folder->pending) return;
  folder->pending = g_timeout_add(folder->owner->period_ms_, on_period_end, folder);
}

gboolean FolderWatch::on_period_end(gpointer data) {
  auto* folder = static_cast<Folder*>(data);
  folder->pending = 0;
  // Copied: the page's answer may drop this folder while it is told.
  std::string path = folder->path;
  folder->owner->notify_(path);
  return G_SOURCE_REMOVE;
}

}  // namespace penrill::watch
