#include <gio/gio.h>

#include <optional>
#include <string>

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
    // The Trash keeps its record of an item under the item's name with
    // ".trashinfo" added; for a name near the system's limit that record
    // cannot be made. The item stays where it is, and the user is told how
    // to delete it.
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FILENAME_TOO_LONG)) {
      std::optional<std::string> name = file_name_of(path);
      if (name && name->size() > messages::kLongestTrashableName) {
        return fail(messages::cannot_delete(path, messages::kNameTooLongForTrash));
      }
    }
    return fail(messages::cannot_delete(path, error ? error->message : "unknown failure"));
  }
  return success();
}

}  // namespace penrill::fs_cmds
