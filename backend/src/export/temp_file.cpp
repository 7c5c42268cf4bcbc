#include "export/temp_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "base/path_text.hpp"
#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "base/write_all.hpp"

namespace penrill::exports {

namespace {

// Pandoc is told the input format; the extension only helps a person who
// finds a file left by a crash.
constexpr std::string_view kNameStart = "penrill-export-";
constexpr std::string_view kNameEnd = ".md";

}  // namespace

std::string temp_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

PrivateTempFile::PrivateTempFile(std::string path) : path_(std::move(path)) {}

PrivateTempFile::PrivateTempFile(PrivateTempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

PrivateTempFile& PrivateTempFile::operator=(PrivateTempFile&& other) noexcept {
  std::swap(path_, other.path_);
  return *this;
}

PrivateTempFile::~PrivateTempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<PrivateTempFile> write_private_temp_file(const std::string& folder, std::string_view text) {
  if (holds_nul({folder})) return fail(system_error_text(EINVAL));
  std::string path = join_path(folder, kNameStart);
  path += "XXXXXX";
  path += kNameEnd;
  // mkostemps creates the file with O_CREAT | O_EXCL and mode 0600: a name
  // someone else made first, or a link planted there, is never opened.
  UniqueFd fd(::mkostemps(path.data(), static_cast<int>(kNameEnd.size()), O_CLOEXEC));
  if (!fd) return fail(system_error_text(errno));
  PrivateTempFile file(std::move(path));
  // Dropping `file` on failure removes what was made.
  if (int error = write_all(fd.get(), text)) return fail(system_error_text(error));
  if (int error = fd.close_checked()) return fail(system_error_text(error));
  return file;
}

}  // namespace penrill::exports
