#pragma once

#include <dirent.h>

#include <string>

namespace penrill::fs_cmds {

// Whether `path` names a folder, following symbolic links; false also when
// it cannot be read.
bool is_folder(const std::string& path);

// What a folder listing says of one of its entries.
struct EntryKind {
  int error = 0;  // the errno when the type could not be read
  bool is_folder = false;
};

// Whether `entry`, read from `dir`, is itself a folder: a symbolic link never
// is, whatever it names. Where the file system leaves the type unknown, the
// entry is looked up (without following links) relative to `dir`.
EntryKind entry_kind(DIR* dir, const dirent& entry);

}  // namespace penrill::fs_cmds
