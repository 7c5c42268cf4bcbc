#include "fs_cmds/replace_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "base/write_all.hpp"
#include "base/unique_fd.hpp"

namespace penrill::fs_cmds {

namespace {

// The symbolic links the system itself follows before it calls a path a loop.
constexpr int kMostLinksFollowed = 40;

struct FolderAndName {
  std::string folder;
  std::string name;
};

FolderAndName split(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Temporary names are ".<name>.penrill-XXXXXX": hidden, tied to the document
// (so the leftovers of its cut-short saves can be found), and never longer
// than a name may be.
constexpr std::string_view kTemporaryMark = ".penrill-";
constexpr size_t kRandomLength = 6;

std::string temporary_prefix(const std::string& name) {
  const size_t room = NAME_MAX - 1 - kTemporaryMark.size() - kRandomLength;
  return "." + name.substr(0, room) + std::string(kTemporaryMark);
}

std::string random_suffix() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kRandomLength] = {};
  ssize_t got;
  do {
    got = ::getrandom(bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  std::string suffix(kRandomLength, 'a');
  for (size_t i = 0; i < kRandomLength; ++i) suffix[i] = kAlphabet[bytes[i] % 62];
  return suffix;
}

int fsync_retrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// A private new file in `folder`, created here (O_EXCL), and its name.
UniqueFd create_temporary(int folder, const std::string& prefix, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix + random_suffix();
    UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

}  // namespace

int follow_last_links(const std::string& path, std::string& target) {
  target = path;
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    struct stat status;
    // A missing name is a file to create; any other trouble is reported by
    // the open that follows, as the system words it.
    if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
    std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX), '\0');
    ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    link.resize(static_cast<size_t>(length));
    if (link.empty()) return ENOENT;
    target = link.front() == '/' ? link : split(target).folder + "/" + link;
  }
  return ELOOP;
}

Replacement replace_file(const std::string& target, std::string_view content,
                         const struct stat* old) {
  // Before a single byte is written, a way that does not work here hands the
  // save back to the caller (or, for a new file, fails it as the system says).
  auto cannot_begin = [old](int error) {
    return old ? Replacement{Replacement::in_place, 0} : Replacement{Replacement::failed, error};
  };
  auto [folder_path, name] = split(target);
  UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return cannot_begin(errno);

  std::string temporary;
  // A new file gets 0666 less the umask from the system itself; a
  // replacement starts private and gets the old file's mode at the end.
  UniqueFd fd =
      create_temporary(folder.get(), temporary_prefix(name), old ? 0600 : 0666, temporary);
  if (!fd) return cannot_begin(errno);
  auto abandon = [&](Replacement::Kind kind, int error) {
    fd = UniqueFd();
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return Replacement{kind, error};
  };

  if (old) {
    struct stat made;
    if (::fstat(fd.get(), &made) != 0) return abandon(Replacement::failed, errno);
    // Another user's file, or a group we are not in: the file is kept as it
    // is and written in place.
    if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
      return abandon(Replacement::in_place, 0);
    }
  }
  if (int error = write_all(fd.get(), content)) return abandon(Replacement::failed, error);
  if (int error = fsync_retrying(fd.get())) return abandon(Replacement::failed, error);
  // After the owner: changing the owner clears the set-user-ID bits.
  if (old && ::fchmod(fd.get(), old->st_mode & 07777) != 0) {
    return abandon(Replacement::failed, errno);
  }
  if (int error = fd.close_checked()) return abandon(Replacement::failed, error);
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
    return abandon(Replacement::failed, errno);
  }
  // Without this a power cut may bring back the old name's old file.
  if (int error = fsync_retrying(folder.get()); error && error != EINVAL) {
    return {Replacement::failed, error};
  }
  return {};
}

void remove_leftover_temporaries(const std::string& target) {
  auto [folder_path, name] = split(target);
  const std::string prefix = temporary_prefix(name);
  UniqueDir folder(::opendir(folder_path.c_str()));
  if (!folder) return;
  int folder_fd = ::dirfd(folder.get());
  while (const dirent* entry = ::readdir(folder.get())) {
    std::string_view found = entry->d_name;
    if (found.size() != prefix.size() + kRandomLength || !found.starts_with(prefix)) continue;
    struct stat status;
    if (::fstatat(folder_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      ::unlinkat(folder_fd, entry->d_name, 0);
    }
  }
}

}  // namespace penrill::fs_cmds
