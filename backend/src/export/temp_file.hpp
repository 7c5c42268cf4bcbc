#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace penrill::exports {

// The temporary folder: $TMPDIR when it is set and not empty, else /tmp (the
// rule of g_get_tmp_dir, read afresh at each export).
std::string temp_folder();

// Pandoc's input for one export: a file of this export's own, made under a
// fresh name that nobody else can have made first, readable by this user
// only. The file is removed when this is dropped, so that the document's text
// does not stay behind once Pandoc has ended.
class PrivateTempFile {
 public:
  explicit PrivateTempFile(std::string path);
  PrivateTempFile(PrivateTempFile&& other) noexcept;
  PrivateTempFile& operator=(PrivateTempFile&& other) noexcept;
  PrivateTempFile(const PrivateTempFile&) = delete;
  PrivateTempFile& operator=(const PrivateTempFile&) = delete;
  ~PrivateTempFile();

  const std::string& path() const { return path_; }

 private:
  std::string path_;  // empty once moved from
};

// Creates a private file in `folder` (O_EXCL, mode 0600) and writes `text`
// to it. Errors are the bare description; a file that could not be written
// whole is removed.
Result<PrivateTempFile> write_private_temp_file(const std::string& folder, std::string_view text);

}  // namespace penrill::exports
