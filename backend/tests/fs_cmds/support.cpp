/*
 * Builds and inspects real files for the tests and runs commands in forked children. Setup calls
 * go through check, which turns a failure into an exception, while the yes/no helpers answer false
 * instead. run_in_child carries a command's result back through a pipe as one tagged string, and
 * run_as_nobody is the same run with a privilege drop as its prepare step. TempDir owns its folder
 * from constructor to destructor, and FileSystemPair compares the devices of two such folders.
 */
#include "support.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace penrill::fs_cmds::testing {

namespace {

// The message takes its cause from errno, so the condition has to come from a call that sets it.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

int open_up(const char* path, const struct stat* status, int kind, FTW*) {
  // Tests lock folders to provoke refusals; open them again so that removal
  // also works for a runner that is not root.
  if (kind == FTW_D || kind == FTW_DNR) ::chmod(path, 0700);
  (void)status;
  // Zero lets nftw go on; another value would end the walk at this entry.
  return 0;
}

// remove() takes files and empty folders alike, so a folder must be reached after its content.
int remove_one(const char* path, const struct stat*, int, FTW*) {
  ::remove(path);
  return 0;
}

// A write may take only part of the bytes: the written prefix is dropped and the rest tried again.
// An interrupted call is repeated; another failure ends the loop without a report to the caller.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
}

}  // namespace

TempDir::TempDir(const std::string& parent) {
  std::string pattern = parent + "/penrill-test-XXXXXX";
  // mkdtemp replaces the X's inside the string itself, so the pattern holds the real path
  // afterwards. It creates the folder with mode 0700, which is why the mode is widened below.
  check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp " + pattern);
  path_ = pattern;
  check(::chmod(path_.c_str(), 0755) == 0, "chmod " + path_);
}

// Two walks: the first unlocks folders, the second goes depth first so that each folder is empty
// when its turn comes. FTW_PHYS keeps both from following symbolic links, so what a link points to
// outside the folder is left alone.
TempDir::~TempDir() {
  ::nftw(path_.c_str(), open_up, 16, FTW_PHYS);
  ::nftw(path_.c_str(), remove_one, 16, FTW_PHYS | FTW_DEPTH);
}

// The mode given to open is cut by the umask and ignored for a file that already exists; the
// fchmod after writing sets the exact bits in both cases.
void write_file(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  check(fd >= 0, "create " + path);
  write_all(fd, bytes);
  ::fchmod(fd, mode);
  ::close(fd);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void make_dir(const std::string& path, mode_t mode) {
  check(::mkdir(path.c_str(), mode) == 0, "mkdir " + path);
  // mkdir's mode is subject to the umask, so a 0777 folder could come out as 0755 without this.
  check(::chmod(path.c_str(), mode) == 0, "chmod " + path);
}

void make_symlink(const std::string& target, const std::string& link) {
  check(::symlink(target.c_str(), link.c_str()) == 0, "symlink " + link);
}

// A dangling symbolic link counts as existing, since the link itself is examined.
bool exists_nofollow(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

struct stat lstat_of(const std::string& path) {
  struct stat status;
  check(::lstat(path.c_str(), &status) == 0, "lstat " + path);
  return status;
}

struct stat stat_of(const std::string& path) {
  struct stat status;
  check(::stat(path.c_str(), &status) == 0, "stat " + path);
  return status;
}

// Follows links, so a link answers with its target's mode. The mask keeps the set-user-ID,
// set-group-ID and sticky bits as well as the nine permission bits.
mode_t permission_bits(const std::string& path) { return stat_of(path).st_mode & 07777; }

bool is_symlink(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A symbolic link to a folder answers false.
bool is_dir(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The order is whatever readdir yields, unsorted; compare it directly only where one name is
// expected.
std::vector<std::string> raw_names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  check(dir != nullptr, "opendir " + folder);
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& entry : entries) names.push_back(entry.name);
  return names;
}

// The first byte of the report tells the outcomes apart: "P" plus a problem from prepare, "1" for
// success, "0" plus the error text. An error "disk full" travels as "0disk full" and comes back as
// ok == false with error "disk full".
ChildOutcome run_in_child(const std::function<std::string()>& prepare,
                          const std::function<Status()>& command) {
  ChildOutcome outcome;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    outcome.problem = "pipe failed";
    return outcome;
  }
  pid_t child = ::fork();
  if (child < 0) {
    outcome.problem = "fork failed";
    return outcome;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string report;
    std::string problem = prepare();
    if (!problem.empty()) {
      report = "P" + problem;
    } else {
      Status status = command();
      report = status ? "1" : "0" + status.error();
    }
    // _exit skips destructors and exit handlers, so the child's copy of a TempDir does not delete
    // the folder the parent still uses.
    write_all(pipe_fds[1], report);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char buffer[4096];
  // Reads to end of file before waiting: a report larger than the pipe's buffer would otherwise
  // block the child while the parent waits for it. End of file comes only because the parent has
  // closed its own write end.
  for (;;) {
    ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    report.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_fds[0]);
  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  // A child that was killed or exited with another code is a problem even if part of a report
  // arrived.
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0 || report.empty()) {
    outcome.problem = "the child did not report (wait status " + std::to_string(wait_status) + ")";
  } else if (report[0] == 'P') {
    outcome.problem = report.substr(1);
  } else {
    outcome.ran = true;
    outcome.ok = report[0] == '1';
    outcome.error = report.substr(1);
  }
  return outcome;
}

ChildOutcome run_as_nobody(const std::function<Status()>& command) {
  auto drop = []() -> std::string {
    if (::geteuid() != 0) return "";
    constexpr uid_t kNobody = 65534;
    // Groups go first and the user last, because changing groups needs the privilege that
    // setresuid gives up. Setting real, effective and saved IDs leaves no root ID to return to.
    if (::setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
    if (::setresgid(kNobody, kNobody, kNobody) != 0) {
      return std::string("setresgid: ") + std::strerror(errno);
    }
    if (::setresuid(kNobody, kNobody, kNobody) != 0) {
      return std::string("setresuid: ") + std::strerror(errno);
    }
    return "";
  };
  return run_in_child(drop, command);
}

FileSystemPair::FileSystemPair() : shm("/dev/shm"), tmp("/tmp") {
  // Different st_dev values mean that the two folders lie on different file systems.
  available = stat_of(shm.path()).st_dev != stat_of(tmp.path()).st_dev;
}

}  // namespace penrill::fs_cmds::testing
