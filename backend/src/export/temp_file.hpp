#pragma once

#include <string>

#include "base/result.hpp"
#include "fs_cmds/unique_fd.hpp"

namespace penrill::exporting {

// The temporary folder: $TMPDIR when it is set and not empty, else /tmp.
std::string temp_folder();

// The path of Pandoc's input file in the temporary folder.
std::string temp_file_path();

// Writes `text` to the file at `path`, which lives in a folder other users
// may write to. The file is opened without following a link, must be a
// regular file of this user with no other name, is made private (0600), and is
// cut to nothing only once all of that holds; otherwise nothing is touched.
// The answer holds the file open with an exclusive lock: an export that comes
// while it is held waits before writing. Errors are the bare description.
Result<fs_cmds::UniqueFd> write_locked_temp_file(const std::string& path, const std::string& text);

}  // namespace penrill::exporting
