#include <gio/gio.h>

#include "base/path_text.hpp"
#include "base/undecodable_name.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "fs_cmds/messages.hpp"

namespace penrill::fs_cmds {

// GIO implements the freedesktop Trash: the item goes to the user's Trash
// (or the Trash of its own file system) with the record needed to restore it.
Status delete_path(std::string path) {
  if (holds_nul({path})) return fail(messages::cannot_delete(path, messages::kNulInPath));
  if (auto refusal = undecodable_name_refusal("delete", path)) return fail(*refusal);
  g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
  g_autoptr(GError) error = nullptr;
  if (!g_file_trash(file, nullptr, &error)) {
    return fail(messages::cannot_delete(path, error ? error->message : "unknown failure"));
  }
  return success();
}

}  // namespace penrill::fs_cmds
