#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/service.hpp"

namespace penrill::services {

// How this program names itself in the desktop's recent files.
struct RecentApplication {
  std::string name;  // as the entries' application list holds it
  std::string exec;  // the command line that opens an entry, with %u for its address
};

// Adds (or refreshes) `path` in `manager` as a Markdown document this program
// used. The path must be absolute.
Status add_recent(GtkRecentManager* manager, const RecentApplication& application,
                  const std::string& path);

// The local files of `manager` that `application` used and that still exist,
// the most recently used first, at most `limit`.
std::vector<std::string> recent_paths(GtkRecentManager* manager,
                                      const RecentApplication& application, std::size_t limit);

// "recent.add" {path} and "recent.list" (the last ten, as paths) on the
// desktop's recent files.
class RecentService final : public shell::Service {
 public:
  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;
};

}  // namespace penrill::services
