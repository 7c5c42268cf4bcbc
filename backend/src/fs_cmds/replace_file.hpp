#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

// Saving by replacement: the new text is written whole to a private file
// beside the old one, made durable, and renamed over the old name, so that a
// crash or a power cut leaves either the old file or the new one, never a mix.
namespace penrill::fs_cmds {

// `path` with the symbolic links of its last component followed: the name a
// save replaces. A dangling link names the file to create. Returns 0 or the
// errno of the failure (ELOOP for a cycle).
int follow_last_links(const std::string& path, std::string& target);

// What `replace_file` did.
struct Replacement {
  enum Kind {
    done,      // the new file stands under the name and is durable
    in_place,  // a rename would change what the user relies on: nothing was
               // written, the caller writes over the old file instead
    failed,    // `error` says why; the old file is untouched, no temporary left
  } kind = done;
  int error = 0;
};

// Writes `content` to a fresh file in the folder of `target` and renames it
// over `target`. `old` describes the file there now (its mode, owner and
// group are given to the new one), or is null when there is none: the new
// file then gets 0666 less the umask. Answers `in_place` when the folder
// cannot take a new file or the owner and group cannot be kept.
Replacement replace_file(const std::string& target, std::string_view content,
                         const struct stat* old);

// Removes the temporary files that saves of `target` cut short (a killed or
// crashed process) left beside it.
void remove_leftover_temporaries(const std::string& target);

}  // namespace penrill::fs_cmds
