#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs_cmds/fs_cmds.hpp"
#include "support.hpp"

// Moves between /dev/shm (a tmpfs) and /tmp, where a rename cannot work and
// the item is copied and then removed.
namespace penrill::fs_cmds {
namespace {

class CrossFileSystemMove : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pair.available) GTEST_SKIP() << "/dev/shm and /tmp are on the same file system here";
  }
  testing::FileSystemPair pair;
};

TEST_F(CrossFileSystemMove, FileCarriesContentAndPermissionBits) {
  std::string from = pair.shm / "plan.md";
  testing::write_file(from, "# Plan\r\n\xEF\xBB\xBF", 0751);
  timespec long_ago[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), long_ago, 0), 0);
  Status moved = move_to_dir(from, pair.tmp.path());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(testing::read_file(pair.tmp / "plan.md"), "# Plan\r\n\xEF\xBB\xBF");
  EXPECT_EQ(testing::permission_bits(pair.tmp / "plan.md"), 0751u);
  // A copy, not a rename: the file carries the time it was copied.
  EXPECT_GT(testing::stat_of(pair.tmp / "plan.md").st_mtim.tv_sec, 1000000);
  EXPECT_FALSE(testing::exists_nofollow(from));
}

TEST_F(CrossFileSystemMove, RenameAcrossFileSystemsToo) {
  std::string from = pair.tmp / "a.md";
  testing::write_file(from, "a", 0600);
  Status renamed = rename_path(from, pair.shm / "b.md");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(testing::read_file(pair.shm / "b.md"), "a");
  EXPECT_EQ(testing::permission_bits(pair.shm / "b.md"), 0600u);
  EXPECT_FALSE(testing::exists_nofollow(from));
}

TEST_F(CrossFileSystemMove, FolderIsCopiedToFullDepthThenRemoved) {
  std::string from = pair.shm / "docs";
  testing::make_dir(from, 0750);
  testing::make_dir(from + "/a");
  testing::make_dir(from + "/a/b");
  testing::make_dir(from + "/empty");
  testing::write_file(from + "/top.md", "top");
  testing::write_file(from + "/.hidden", "hidden");
  testing::write_file(from + "/a/b/deep.md", "deep", 0600);
  testing::write_file(from + "/target.md", "named");

  Status moved = move_to_dir(from, pair.tmp.path());
  ASSERT_TRUE(moved.ok()) << moved.error();
  std::string to = pair.tmp / "docs";
  EXPECT_EQ(testing::read_file(to + "/top.md"), "top");
  EXPECT_EQ(testing::read_file(to + "/.hidden"), "hidden");
  EXPECT_EQ(testing::read_file(to + "/a/b/deep.md"), "deep");
  EXPECT_EQ(testing::permission_bits(to + "/a/b/deep.md"), 0600u);
  EXPECT_TRUE(testing::is_dir(to + "/empty"));
  EXPECT_FALSE(testing::exists_nofollow(from));
}

std::string link_text(const std::string& path) {
  char text[4096];
  ssize_t got = ::readlink(path.c_str(), text, sizeof text);
  return got < 0 ? std::string() : std::string(text, static_cast<size_t>(got));
}

// Symbolic links inside a folder arrive as links with the same text, whatever
// they name: a copy of the file or folder named would be another thing, and a
// dangling one has nothing to copy.
TEST_F(CrossFileSystemMove, LinksInsideArriveAsTheSameLinks) {
  struct LinkCase {
    const char* name;
    std::string text;
  };
  const std::string outside = pair.shm / "outside.md";
  testing::write_file(outside, "outside");
  const LinkCase links[] = {
      {"to-file.md", "sub/n.md"}, {"to-folder", "sub"},       {"dangling", "nowhere"},
      {"absolute", outside},      {"to-itself", "to-itself"}, {"sub/up", ".."},
  };
  std::string from = pair.shm / "docs";
  testing::make_dir(from);
  testing::make_dir(from + "/sub");
  testing::write_file(from + "/sub/n.md", "n");
  for (const auto& link : links) testing::make_symlink(link.text, from + "/" + link.name);

  Status moved = move_to_dir(from, pair.tmp.path());
  ASSERT_TRUE(moved.ok()) << moved.error();
  std::string to = pair.tmp / "docs";
  for (const auto& link : links) {
    EXPECT_TRUE(testing::is_symlink(to + "/" + link.name)) << link.name;
    EXPECT_EQ(link_text(to + "/" + link.name), link.text) << link.name;
  }
  EXPECT_EQ(testing::read_file(to + "/to-file.md"), "n");
  EXPECT_EQ(testing::read_file(to + "/to-folder/n.md"), "n");
  EXPECT_FALSE(testing::exists_nofollow(from));
  // What the links named outside the folder is neither copied nor removed.
  EXPECT_EQ(testing::read_file(outside), "outside");
}

// A copy that fails part way leaves nothing at the destination, so that the
// move can be tried again, and the source as it was.
TEST_F(CrossFileSystemMove, AFailedCopyIsRemovedAndTheFirstErrorReported) {
  std::string from = pair.shm / "docs";
  testing::make_dir(from);
  testing::make_dir(from + "/a");
  testing::write_file(from + "/a/one.md", "one");
  testing::make_symlink("a", from + "/link");
  ASSERT_EQ(::mkfifo((from + "/a/pipe").c_str(), 0644), 0);

  Status moved = move_to_dir(from, pair.tmp.path());
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "Cannot move " + from +
                               ": the source path is neither a regular file nor a symlink to a "
                               "regular file");
  EXPECT_FALSE(testing::exists_nofollow(pair.tmp / "docs"));
  EXPECT_TRUE(testing::raw_names(pair.tmp.path()).empty());
  EXPECT_EQ(testing::read_file(from + "/a/one.md"), "one");
  EXPECT_TRUE(testing::is_symlink(from + "/link"));

  // Once the cause is gone, the same move succeeds.
  ASSERT_EQ(::unlink((from + "/a/pipe").c_str()), 0);
  Status again = move_to_dir(from, pair.tmp.path());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(testing::read_file(pair.tmp / "docs/a/one.md"), "one");
}

TEST_F(CrossFileSystemMove, AFailedCopyLeavesWhatWasThereBefore) {
  // Something put at the target after the check is not the move's to remove.
  std::string from = pair.shm / "docs";
  testing::make_dir(from);
  testing::write_file(from + "/a.md", "a");
  testing::make_symlink(pair.tmp / "elsewhere", pair.tmp / "docs");
  Status moved = move_path(from, pair.tmp / "docs");
  ASSERT_FALSE(moved.ok());
  EXPECT_TRUE(testing::is_symlink(pair.tmp / "docs"));
  EXPECT_FALSE(testing::exists_nofollow(pair.tmp / "elsewhere"));
  EXPECT_EQ(testing::read_file(from + "/a.md"), "a");
}

TEST_F(CrossFileSystemMove, LinkGivenAsTheItemMovesAsALink) {
  // As a rename on one file system does: the folder it names stays put.
  std::string real = pair.shm / "real";
  testing::make_dir(real);
  testing::write_file(real + "/a.md", "a");
  testing::make_symlink(real, pair.shm / "alias");
  Status moved = move_to_dir(pair.shm / "alias", pair.tmp.path());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_TRUE(testing::is_symlink(pair.tmp / "alias"));
  EXPECT_EQ(link_text(pair.tmp / "alias"), real);
  EXPECT_FALSE(testing::exists_nofollow(pair.shm / "alias"));
  EXPECT_EQ(testing::read_file(real + "/a.md"), "a");
}

}  // namespace
}  // namespace penrill::fs_cmds
