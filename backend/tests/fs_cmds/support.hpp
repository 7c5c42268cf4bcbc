#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fs_cmds/fs_cmds.hpp"

// Real files in temporary folders, and child processes for the cases that
// need other limits or another user than the test runner's.
namespace penrill::fs_cmds::testing {

// A fresh folder, readable and searchable by everyone (the unprivileged
// child must reach into it), removed with all its content at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& parent = "/tmp");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void write_file(const std::string& path, std::string_view bytes, mode_t mode = 0644);
std::string read_file(const std::string& path);
void make_dir(const std::string& path, mode_t mode = 0755);
void make_symlink(const std::string& target, const std::string& link);

bool exists_nofollow(const std::string& path);
struct stat lstat_of(const std::string& path);
struct stat stat_of(const std::string& path);
mode_t permission_bits(const std::string& path);
bool is_symlink(const std::string& path);
bool is_dir(const std::string& path);

// Names of a folder as the file system yields them, "." and ".." left out.
std::vector<std::string> raw_names(const std::string& folder);
std::vector<std::string> names_of(const std::vector<Entry>& entries);

// What a command returned in a child process. `ran` is false when the child
// could not be prepared or did not report; `problem` then says why.
struct ChildOutcome {
  bool ran = false;
  bool ok = false;
  std::string error;
  std::string problem;
};

// Runs `command` in a forked child after `prepare` (which returns an empty
// string on success, else what went wrong).
ChildOutcome run_in_child(const std::function<std::string()>& prepare,
                          const std::function<Status()>& command);

// Runs `command` in a forked child as user and group 65534 without
// supplementary groups: root ignores permission bits, so refusals can only be
// seen from an unprivileged user. A runner that is not root stays itself.
ChildOutcome run_as_nobody(const std::function<Status()>& command);

// Two folders known to be on different file systems: /dev/shm (a tmpfs) and
// /tmp. `available` is false where the machine has no such pair.
struct FileSystemPair {
  FileSystemPair();
  TempDir shm;
  TempDir tmp;
  bool available;
};

}  // namespace penrill::fs_cmds::testing
