#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
  testing::make_symlink("target.md", from + "/link.md");

  Status moved = move_to_dir(from, pair.tmp.path());
  ASSERT_TRUE(moved.ok()) << moved.error();
  std::string to = pair.tmp / "docs";
  EXPECT_EQ(testing::read_file(to + "/top.md"), "top");
  EXPECT_EQ(testing::read_file(to + "/.hidden"), "hidden");
  EXPECT_EQ(testing::read_file(to + "/a/b/deep.md"), "deep");
  EXPECT_EQ(testing::permission_bits(to + "/a/b/deep.md"), 0600u);
  EXPECT_TRUE(testing::is_dir(to + "/empty"));
  // A link to a file arrives as a plain copy of the file.
  EXPECT_FALSE(testing::is_symlink(to + "/link.md"));
  EXPECT_EQ(testing::read_file(to + "/link.md"), "named");
  EXPECT_FALSE(testing::exists_nofollow(from));
}

TEST_F(CrossFileSystemMove, LinkToAFolderInsideFailsAndLeavesTheSourceWhole) {
  std::string from = pair.shm / "docs";
  testing::make_dir(from);
  testing::make_dir(from + "/sub");
  testing::write_file(from + "/sub/n.md", "n");
  testing::write_file(from + "/a.md", "a");
  testing::make_symlink("sub", from + "/shortcut");

  Status moved = move_to_dir(from, pair.tmp.path());
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "Cannot move " + from +
                               ": the source path is neither a regular file nor a symlink to a "
                               "regular file");
  EXPECT_EQ(testing::read_file(from + "/sub/n.md"), "n");
  EXPECT_EQ(testing::read_file(from + "/a.md"), "a");
  EXPECT_TRUE(testing::is_symlink(from + "/shortcut"));
  // The partial copy stays where it was made.
  EXPECT_TRUE(testing::is_dir(pair.tmp / "docs"));
}

TEST_F(CrossFileSystemMove, BrokenLinkInsideFailsWithItsError) {
  std::string from = pair.shm / "docs";
  testing::make_dir(from);
  testing::make_symlink("nowhere", from + "/dangling");
  Status moved = move_to_dir(from, pair.tmp.path());
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "Cannot move " + from + ": No such file or directory (os error 2)");
  EXPECT_TRUE(testing::is_symlink(from + "/dangling"));
}

TEST_F(CrossFileSystemMove, LinkGivenAsTheItemIsRemovedAsALink) {
  // The folder a link names is copied; only the link goes away.
  std::string real = pair.shm / "real";
  testing::make_dir(real);
  testing::write_file(real + "/a.md", "a");
  testing::make_symlink(real, pair.shm / "alias");
  Status moved = move_to_dir(pair.shm / "alias", pair.tmp.path());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(testing::read_file(pair.tmp / "alias/a.md"), "a");
  EXPECT_FALSE(testing::exists_nofollow(pair.shm / "alias"));
  EXPECT_EQ(testing::read_file(real + "/a.md"), "a");
}

}  // namespace
}  // namespace penrill::fs_cmds
