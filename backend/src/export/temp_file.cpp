#include "export/temp_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/system_error.hpp"
#include "base/write_all.hpp"
#include "export/export.hpp"
#include "export/messages.hpp"

namespace penrill::exporting {

namespace {

constexpr mode_t kPrivateMode = 0600;

int lock_exclusively(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

std::string temp_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

std::string temp_file_path() {
  return (std::filesystem::path(temp_folder()) / kTempFileName).string();
}

Result<fs_cmds::UniqueFd> write_locked_temp_file(const std::string& path, const std::string& text) {
  // No O_TRUNC: whatever is found there is checked before a byte changes.
  // O_NONBLOCK keeps a planted FIFO from holding the export.
  fs_cmds::UniqueFd fd(::open(path.c_str(),
                              O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                              kPrivateMode));
  if (!fd) return fail(system_error_text(errno));

  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return fail(system_error_text(errno));
  if (!S_ISREG(status.st_mode)) return fail(messages::not_regular_file(path));
  if (status.st_uid != ::geteuid()) return fail(messages::owned_by_another_user(path));
  // A second name could be one of this user's own files, linked here.
  if (status.st_nlink != 1) return fail(messages::has_other_names(path));

  // Waits here while another export's Pandoc still reads the file.
  if (int error = lock_exclusively(fd.get())) return fail(system_error_text(error));
  if ((status.st_mode & 07777) != kPrivateMode && ::fchmod(fd.get(), kPrivateMode) != 0) {
    return fail(system_error_text(errno));
  }
  if (::ftruncate(fd.get(), 0) != 0) return fail(system_error_text(errno));
  if (int error = write_all(fd.get(), text)) return fail(system_error_text(error));
  return fd;
}

}  // namespace penrill::exporting
