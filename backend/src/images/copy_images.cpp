/*
 * Copies the images a document refers to from one folder into another, giving each the same
 * relative place. copy_images checks and canonicalizes both folders once, then hands each address
 * to copy_one, which resolves it, compares it with the old folder, checks the content and reads
 * the bytes. Folders and the target file are made only once the whole source is in memory, so a
 * refused source leaves nothing behind. A bad address becomes its own outcome and does not stop
 * the rest, while unusable folder paths fail the whole call.
 */
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/gobject_ptr.hpp"
#include "base/path_text.hpp"
#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "base/write_all.hpp"
#include "images/images.hpp"

namespace penrill::images {

namespace {

constexpr size_t kChunkBytes = 1 << 20;

// Makes the folder absolute and folds "." and ".." by text alone, without following links, because
// below() compares paths as plain text.
std::string canonical_folder(const std::string& dir) {
  GCharPtr path(g_canonicalize_filename(dir.c_str(), nullptr));
  return path.get();
}

// The part of `path` below `folder`, or nothing when it is not below it.
std::optional<std::string> below(const std::string& folder, const std::string& path) {
  // The added slash keeps a sibling from matching: with the folder "/a/doc", "/a/docs/x.png" is
  // refused and "/a/doc/img/x.png" gives "img/x.png". The root already ends in a slash; a second
  // one would not match "/x.png".
  std::string prefix = folder == "/" ? folder : folder + "/";
  if (!path.starts_with(prefix) || path.size() == prefix.size()) return std::nullopt;
  return path.substr(prefix.size());
}

ImageCopy failed(std::string error) { return {CopyOutcome::failed, std::move(error)}; }

// Reads from `fd` at its current offset to the end.
Result<std::string> read_rest(int fd) {
  std::string bytes;
  std::string buffer(kChunkBytes, '\0');
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_error_text(errno));
    if (got == 0) return bytes;
    bytes.append(buffer.data(), static_cast<size_t>(got));
  }
}

// Whether the regular file `name` in `dir` holds exactly `bytes`; a link, a
// folder or anything else there is a different file.
bool holds_same_bytes(int dir, const char* name, const std::string& bytes) {
  // O_NONBLOCK keeps a pipe of this name from holding up the open until a writer appears, and
  // O_NOFOLLOW makes the open fail on a link. The fstat below then judges the very file that was
  // opened.
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return false;
  struct stat status;
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (static_cast<size_t>(status.st_size) != bytes.size()) return false;
  auto existing = read_rest(fd.get());
  return existing && existing.value() == bytes;
}

// Opens (making it when missing) each folder of `relative` below `root`,
// never following a link, so that nothing is written outside `root`.
Result<UniqueFd> open_folders(const std::string& root, std::string_view relative) {
  // The root must exist already, since only folders below it are made. It is opened without
  // O_NOFOLLOW, so the root itself may be a link.
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(system_error_text(errno));
  // Each pass takes one component: "a/b/x.png" makes and enters "a", then "b", and stops at
  // "x.png", which the caller creates. A name without a slash gives the root itself.
  while (true) {
    size_t slash = relative.find('/');
    if (slash == std::string_view::npos) return dir;
    std::string name(relative.substr(0, slash));
    relative.remove_prefix(slash + 1);
    // EEXIST does not say what is there. The open below settles it, as O_DIRECTORY refuses a file
    // and O_NOFOLLOW a link.
    if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      return fail(system_error_text(errno));
    }
    UniqueFd next(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return fail(system_error_text(errno));
    dir = std::move(next);
  }
}

ImageCopy copy_one(const std::string& from, const std::string& to, std::string_view address) {
  // A relative address has its "../" folded before the comparison: from "/a/doc", "../x.png"
  // becomes "/a/x.png" and counts as outside.
  auto source = resolve_image_address(address, from);
  if (!source) return {CopyOutcome::not_image, source.error()};
  auto relative = below(from, source.value());
  if (!relative) return {CopyOutcome::outside, ""};

  // open_local_image reports errors only as text, so this stat is what tells a missing file from
  // other failures.
  struct stat status;
  if (::stat(source.value().c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {CopyOutcome::missing, ""};
    return {CopyOutcome::not_image, system_error_text(errno)};
  }
  auto opened = open_local_image(source.value());
  if (!opened) return {CopyOutcome::not_image, opened.error()};
  UniqueFd in(opened.value().fd);
  if (static_cast<size_t>(opened.value().size) > kMaxImageBytes) {
    return failed("the image is larger than the limit of " + std::to_string(kMaxImageBytes >> 20) +
                  " MiB");
  }
  // The content check read the head with pread, which leaves the offset at zero, so this gets the
  // file from its first byte.
  auto bytes = read_rest(in.get());
  if (!bytes) return failed(bytes.error());

  auto folder = open_folders(to, relative.value());
  if (!folder) return failed(folder.error());
  size_t slash = relative.value().rfind('/');
  std::string name = relative.value().substr(slash == std::string::npos ? 0 : slash + 1);
  // O_EXCL: a file that exists, or appears meanwhile, is never written over.
  UniqueFd out(::openat(folder.value().get(), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!out) {
    // With O_EXCL a link in the way also gives EEXIST, even a dangling one; holds_same_bytes
    // refuses it, so it counts as occupied.
    if (errno != EEXIST) return failed(system_error_text(errno));
    bool same = holds_same_bytes(folder.value().get(), name.c_str(), bytes.value());
    return {same ? CopyOutcome::present : CopyOutcome::occupied, ""};
  }
  int error = write_all(out.get(), bytes.value());
  // Closing can report a write error that was held back until then, so it is checked before the
  // copy counts as done. An earlier write error takes precedence.
  int closed = out.close_checked();
  if (error == 0) error = closed;
  if (error != 0) {
    ::unlinkat(folder.value().get(), name.c_str(), 0);  // ours, and incomplete
    return failed(system_error_text(error));
  }
  return {CopyOutcome::copied, ""};
}

}  // namespace

std::string_view copy_outcome_name(CopyOutcome outcome) {
  switch (outcome) {
    case CopyOutcome::copied:
      return "copied";
    case CopyOutcome::present:
      return "present";
    case CopyOutcome::occupied:
      return "occupied";
    case CopyOutcome::missing:
      return "missing";
    case CopyOutcome::not_image:
      return "not-image";
    case CopyOutcome::outside:
      return "outside";
    case CopyOutcome::failed:
      return "failed";
  }
  return "failed";
}

Result<std::vector<ImageCopy>> copy_images(const std::string& from_dir, const std::string& to_dir,
                                           const std::vector<std::string>& addresses) {
  // An empty folder would canonicalize to the working directory, and a NUL would cut the path
  // short at c_str().
  if (holds_nul({from_dir, to_dir}) || from_dir.empty() || to_dir.empty()) {
    return fail("Cannot copy images: the document folders are not valid paths");
  }
  std::string from = canonical_folder(from_dir);
  std::string to = canonical_folder(to_dir);
  std::vector<ImageCopy> copies;
  copies.reserve(addresses.size());
  // Results keep the order of the addresses, one for each, so the caller can pair them by index.
  // Repeated addresses are not merged.
  for (const std::string& address : addresses) copies.push_back(copy_one(from, to, address));
  return copies;
}

}  // namespace penrill::images
