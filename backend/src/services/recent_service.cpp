/*
 * Stores this program's files in the desktop's recent files and reads them back. "recent.add" goes
 * through add_recent, which turns a path into an address and registers it under the program's
 * name; "recent.list" goes through recent_paths, which keeps the entries bearing that same name,
 * sorts them and cuts the list. Each handler holds its own copy of one RecentApplication, so what
 * one stores the other can find. The entries live in GTK's default manager and are read afresh for
 * each listing.
 */
#include "services/recent_service.hpp"

#include <algorithm>
#include <ctime>
#include <utility>

#include "base/gobject_ptr.hpp"
#include "base/json_text.hpp"

namespace penrill::services {

namespace {

constexpr std::size_t kMenuLength = 10;

struct RecentInfoDeleter {
  void operator()(GtkRecentInfo* info) const { gtk_recent_info_unref(info); }
};
using RecentInfoPtr = std::unique_ptr<GtkRecentInfo, RecentInfoDeleter>;

// Takes over the list gtk_recent_manager_get_items returns.
std::vector<RecentInfoPtr> take_items(GList* list) {
  // Each element's reference moves into its RecentInfoPtr, so only the list's nodes are left to
  // free. Freeing the elements along with the list would release each info twice.
  std::vector<RecentInfoPtr> items;
  for (GList* link = list; link; link = link->next) {
    items.emplace_back(static_cast<GtkRecentInfo*>(link->data));
  }
  g_list_free(list);
  return items;
}

}  // namespace

Status add_recent(GtkRecentManager* manager, const RecentApplication& application,
                  const std::string& path) {
  if (!g_path_is_absolute(path.c_str())) {
    return fail("Cannot add " + path + " to the recent files: the path is not absolute");
  }
  GError* raw_error = nullptr;
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!uri) return fail("Cannot add " + path + " to the recent files: " + error->message);
  // Zeroed so that the display name and description stay null; GTK then derives the shown name
  // from the address.
  GtkRecentData data{};
  data.mime_type = const_cast<gchar*>("text/markdown");
  data.app_name = const_cast<gchar*>(application.name.c_str());
  data.app_exec = const_cast<gchar*>(application.exec.c_str());
  if (!gtk_recent_manager_add_full(manager, uri.get(), &data)) {
    return fail("Cannot add " + path + " to the recent files");
  }
  return success();
}

std::vector<std::string> recent_paths(GtkRecentManager* manager,
                                      const RecentApplication& application, std::size_t limit) {
  struct Entry {
    std::time_t used;
    std::string path;
  };
  std::vector<Entry> entries;
  for (const RecentInfoPtr& info : take_items(gtk_recent_manager_get_items(manager))) {
    const gchar* exec = nullptr;
    guint count = 0;
    std::time_t used = 0;
    if (!gtk_recent_info_has_application(info.get(), application.name.c_str())) continue;
    // When this program last used the entry, not when another one did.
    if (!gtk_recent_info_get_application_info(info.get(), application.name.c_str(), &exec, &count,
                                              &used)) {
      continue;
    }
    // The manager can still list a file that has been deleted, and a remote address has no local
    // path to return.
    if (!gtk_recent_info_is_local(info.get()) || !gtk_recent_info_exists(info.get())) continue;
    GCharPtr path(g_filename_from_uri(gtk_recent_info_get_uri(info.get()), nullptr, nullptr));
    if (!path) continue;
    entries.push_back({used, path.get()});
  }
  // A stable sort, so entries used in the same second keep the manager's order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.used > b.used; });
  std::vector<std::string> paths;
  for (Entry& entry : entries) {
    // Cut only after sorting: with 12 entries and a limit of 10, the two least recently used drop
    // out. A limit of 0 gives an empty list.
    if (paths.size() == limit) break;
    paths.push_back(std::move(entry.path));
  }
  return paths;
}

Result<shell::ServiceStart> RecentService::initialize(shell::ServiceContext& context) {
  // A product name of "Foo" gives the command "Foo %u". Changing the name hides entries stored
  // under the earlier one, since recent_paths matches by name.
  RecentApplication application{context.config.product_name, context.config.product_name + " %u"};
  context.operations.add("recent.add",
                         [application](const nlohmann::json& args, shell::Responder responder) {
                           Status added = add_recent(gtk_recent_manager_get_default(), application,
                                                     shell::string_field(args, "path"));
                           if (!added) {
                             responder.fail(added.error());
                             return;
                           }
                           responder.succeed(std::string(kJsonNull));
                         });
  context.operations.add(
      "recent.list", [application](const nlohmann::json&, shell::Responder responder) {
        nlohmann::json answer =
            recent_paths(gtk_recent_manager_get_default(), application, kMenuLength);
        responder.succeed(json_text(answer));
      });
  return shell::ServiceStart::proceed;
}

}  // namespace penrill::services
