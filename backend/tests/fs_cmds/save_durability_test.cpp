#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "fs_cmds/fs_cmds.hpp"
#include "support.hpp"

// A save is all or nothing: whatever moment it is stopped at, the file holds
// the old text or the new one, and what the user relies on (links, owner,
// mode) stays as it was.
namespace penrill::fs_cmds {
namespace {

using testing::TempDir;

void save_ok(const std::string& path, const std::string& content) {
  Status saved = save_file(path, content);
  EXPECT_TRUE(saved.ok()) << saved.error();
}

// Two texts of the same length that differ in every byte: a file holding
// part of each is told from both.
std::string patterned(size_t length, char first) {
  std::string text(length, first);
  for (size_t i = 0; i < length; i += 61) text[i] = '\n';
  return text;
}

TEST(SaveFileKilled, FileIsEitherOldOrNewAtEveryMoment) {
  TempDir dir;
  const std::string path = dir / "doc.md";
  const std::string old_text = patterned(8 << 20, 'o');
  const std::string new_text = patterned(8 << 20, 'n');

  // How long a child takes to save, from its start to its end, to spread the
  // kills over all of it.
  auto save_in_child = [&] {
    pid_t child = ::fork();
    if (child == 0) ::_exit(save_file(path, new_text).ok() ? 0 : 1);
    return child;
  };
  testing::write_file(path, old_text);
  auto started = std::chrono::steady_clock::now();
  pid_t timed = save_in_child();
  ASSERT_GT(timed, 0) << std::strerror(errno);
  int timed_status = 0;
  ASSERT_EQ(::waitpid(timed, &timed_status, 0), timed);
  auto save_time = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(testing::read_file(path), new_text);
  testing::write_file(path, old_text);

  constexpr int kKills = 40;
  int kept_old = 0, kept_new = 0;
  // On a busy machine a save can take longer than the timed one: the kills
  // go on, later each time, until one came after a save had finished.
  for (int kill = 0; kill < kKills || (kept_new == 0 && kill < kKills * 3); ++kill) {
    pid_t child = save_in_child();
    ASSERT_GT(child, 0) << std::strerror(errno);
    // Up to half as long again as a save takes: the last kills come late.
    std::this_thread::sleep_for(save_time * kill * 3 / (kKills * 2));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    std::string found = testing::read_file(path);
    if (found == old_text) {
      ++kept_old;
    } else if (found == new_text) {
      ++kept_new;
      testing::write_file(path, old_text);
    } else {
      ADD_FAILURE() << "a kill after " << kill * 3 << "/" << kKills * 2
                    << " of the save time left a file of " << found.size()
                    << " bytes that is neither the old text nor the new one";
      testing::write_file(path, old_text);
    }
  }
  // The kills fell before, during and after the saves.
  EXPECT_GT(kept_old, 0);
  EXPECT_GT(kept_new, 0);

  // Whatever the cut-short saves left beside the file is gone after the next
  // one that completes.
  save_ok(path, "final");
  EXPECT_EQ(testing::read_file(path), "final");
  EXPECT_EQ(testing::raw_names(dir.path()), std::vector<std::string>{"doc.md"});
}

// ---- what the user relies on ----

struct KeepCase {
  std::string label;
  // Makes the file in `dir` and answers the path to save.
  std::function<std::string(const TempDir& dir)> make;
  bool as_nobody;
  // Checks the folder after a save of "new text" to the path.
  std::function<void(const TempDir& dir, const std::string& path)> check;
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.label; }

class SaveFileKeeps : public ::testing::TestWithParam<KeepCase> {};

constexpr uid_t kNobody = 65534;

TEST_P(SaveFileKeeps, WhatTheUserReliesOn) {
  if (GetParam().as_nobody && ::geteuid() != 0) GTEST_SKIP() << "needs root to set up";
  TempDir dir;
  std::string path = GetParam().make(dir);
  if (GetParam().as_nobody) {
    auto outcome = testing::run_as_nobody([&] { return save_file(path, "new text"); });
    ASSERT_TRUE(outcome.ran) << outcome.problem;
    EXPECT_TRUE(outcome.ok) << outcome.error;
  } else {
    save_ok(path, "new text");
  }
  GetParam().check(dir, path);
}

void chown_or_fail(const std::string& path, uid_t user) {
  ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << std::strerror(errno);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFileKeeps,
    ::testing::Values(KeepCase{"HardLinkedFileShowsTheNewTextUnderBothNames",
                               [](const TempDir& dir) {
                                 testing::write_file(dir / "doc.md", "old text");
                                 EXPECT_EQ(
                                     ::link((dir / "doc.md").c_str(), (dir / "other.md").c_str()),
                                     0);
                                 return dir / "doc.md";
                               },
                               false,
                               [](const TempDir& dir, const std::string&) {
                                 EXPECT_EQ(testing::read_file(dir / "doc.md"), "new text");
                                 EXPECT_EQ(testing::read_file(dir / "other.md"), "new text");
                                 EXPECT_EQ(testing::stat_of(dir / "doc.md").st_nlink, 2u);
                               }},
                      KeepCase{"SymbolicLinkStaysALinkAndItsTargetIsReplaced",
                               [](const TempDir& dir) {
                                 testing::make_dir(dir / "real");
                                 testing::write_file(dir / "real/doc.md", "old text", 0640);
                                 testing::make_symlink("real/doc.md", dir / "link.md");
                                 testing::make_symlink("link.md", dir / "link-to-link.md");
                                 return dir / "link-to-link.md";
                               },
                               false,
                               [](const TempDir& dir, const std::string&) {
                                 EXPECT_TRUE(testing::is_symlink(dir / "link-to-link.md"));
                                 EXPECT_TRUE(testing::is_symlink(dir / "link.md"));
                                 EXPECT_EQ(testing::read_file(dir / "real/doc.md"), "new text");
                                 EXPECT_EQ(testing::permission_bits(dir / "real/doc.md"), 0640u);
                                 EXPECT_EQ(testing::raw_names(dir / "real"),
                                           std::vector<std::string>{"doc.md"});
                               }},
                      KeepCase{"PrivateModeIsKept",
                               [](const TempDir& dir) {
                                 testing::write_file(dir / "doc.md", "old text", 0600);
                                 return dir / "doc.md";
                               },
                               false,
                               [](const TempDir&, const std::string& path) {
                                 EXPECT_EQ(testing::read_file(path), "new text");
                                 EXPECT_EQ(testing::permission_bits(path), 0600u);
                               }},
                      // The folder takes no new file, the file may be written: in place.
                      KeepCase{"WritableFileInAReadOnlyFolderIsSavedInPlace",
                               [](const TempDir& dir) {
                                 testing::make_dir(dir / "locked");
                                 testing::write_file(dir / "locked/doc.md", "old text", 0644);
                                 chown_or_fail(dir / "locked/doc.md", kNobody);
                                 EXPECT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
                                 return dir / "locked/doc.md";
                               },
                               true,
                               [](const TempDir& dir, const std::string& path) {
                                 EXPECT_EQ(testing::read_file(path), "new text");
                                 EXPECT_EQ(testing::raw_names(dir / "locked"),
                                           std::vector<std::string>{"doc.md"});
                               }},
                      // A replacement could not be given the owner back: written in place.
                      KeepCase{"AnotherUsersWritableFileKeepsItsOwner",
                               [](const TempDir& dir) {
                                 testing::make_dir(dir / "shared", 0777);
                                 testing::write_file(dir / "shared/doc.md", "old text", 0666);
                                 EXPECT_EQ(::chmod((dir / "shared/doc.md").c_str(), 0666), 0);
                                 return dir / "shared/doc.md";
                               },
                               true,
                               [](const TempDir& dir, const std::string& path) {
                                 EXPECT_EQ(testing::read_file(path), "new text");
                                 EXPECT_EQ(testing::stat_of(path).st_uid, ::geteuid());
                                 EXPECT_EQ(testing::permission_bits(path), 0666u);
                                 EXPECT_EQ(testing::raw_names(dir / "shared"),
                                           std::vector<std::string>{"doc.md"});
                               }}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return info.param.label; });

// A small file system of its own, for the disk that fills up.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const TempDir& dir) : path_(dir / "small") {
    testing::make_dir(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(SaveFile, FullFileSystemKeepsTheOldTextAndSaysSo) {
  TempDir dir;
  SmallFileSystem small(dir);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a file system here";
  const std::string path = small / "doc.md";
  const std::string old_text = patterned(300 << 10, 'o');
  testing::write_file(path, old_text);

  Status saved = save_file(path, patterned(2 << 20, 'n'));

  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Cannot save " + path + ": No space left on device (os error 28)");
  EXPECT_EQ(testing::read_file(path), old_text);
  EXPECT_EQ(testing::raw_names(small / ""), std::vector<std::string>{"doc.md"});
  // The space the failed save took is given back: a text that fits is saved.
  save_ok(path, "short");
  EXPECT_EQ(testing::read_file(path), "short");
}

}  // namespace
}  // namespace penrill::fs_cmds
