/*
 * Drives copy_recursive on real temporary trees and checks both the returned Status and what is
 * then on disk. A test lays out its tree in a fresh TempDir, makes one call, and compares texts,
 * permission bits or the error. Errors are matched as bare cause texts; a caller puts its own
 * words in front, as the move tests show with "Cannot move".
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fs_cmds/fs_cmds.hpp"
#include "support.hpp"

namespace penrill::fs_cmds {
namespace {

using testing::TempDir;

TEST(CopyRecursive, MissingSourceGivesTheBareSystemError) {
  TempDir dir;
  Status copied = copy_recursive(dir / "missing", dir / "target");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), "No such file or directory (os error 2)");
}

TEST(CopyRecursive, NamedPipeIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  // No writer has the pipe open, so a plain blocking open for reading would hang here; that the
  // call returns at all is part of the test.
  Status copied = copy_recursive(dir / "pipe", dir / "target");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(),
            "the source path is neither a regular file nor a symlink to a regular file");
  EXPECT_FALSE(testing::exists_nofollow(dir / "target"));
}

TEST(CopyRecursive, ExistingTargetFileIsCutToTheSource) {
  TempDir dir;
  testing::write_file(dir / "src.md", "short", 0640);
  // 22 bytes against 5: without a cut the target would read "shorth longer old text".
  testing::write_file(dir / "dst.md", "a much longer old text", 0600);
  Status copied = copy_recursive(dir / "src.md", dir / "dst.md");
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(testing::read_file(dir / "dst.md"), "short");
  EXPECT_EQ(testing::permission_bits(dir / "dst.md"), 0640u);
}

TEST(CopyRecursive, LargeFileIsCopiedWhole) {
  TempDir dir;
  std::string text;
  // Numbered lines make the 3 MiB differ throughout, so a lost or repeated piece shows.
  for (int i = 0; text.size() < (3u << 20); ++i) text += "line " + std::to_string(i) + "\n";
  testing::write_file(dir / "big.md", text);
  Status copied = copy_recursive(dir / "big.md", dir / "copy.md");
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(testing::read_file(dir / "copy.md"), text);
}

TEST(CopyRecursive, ExistingTargetFolderIsAccepted) {
  TempDir dir;
  testing::make_dir(dir / "src");
  testing::write_file(dir / "src/new.md", "new");
  testing::make_dir(dir / "dst");
  testing::write_file(dir / "dst/old.md", "old");
  Status copied = copy_recursive(dir / "src", dir / "dst");
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(testing::read_file(dir / "dst/new.md"), "new");
  EXPECT_EQ(testing::read_file(dir / "dst/old.md"), "old");
}

TEST(CopyRecursive, FileInTheWayOfTheTargetFolder) {
  TempDir dir;
  testing::make_dir(dir / "src");
  testing::write_file(dir / "dst", "a file");
  Status copied = copy_recursive(dir / "src", dir / "dst");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), "File exists (os error 17)");
}

TEST(CopyRecursive, MissingFoldersAboveTheTargetAreCreated) {
  TempDir dir;
  testing::make_dir(dir / "src");
  testing::write_file(dir / "src/a.md", "a");
  // The mask belongs to the whole process, so it is put back before an ASSERT can leave the test.
  // With 022, 0777 becomes the 0755 expected below.
  mode_t old_mask = ::umask(022);
  Status copied = copy_recursive(dir / "src", dir / "x/y/z");
  ::umask(old_mask);
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(testing::read_file(dir / "x/y/z/a.md"), "a");
  EXPECT_EQ(testing::permission_bits(dir / "x"), 0755u);
  EXPECT_EQ(testing::permission_bits(dir / "x/y/z"), 0755u);
}

TEST(CopyRecursive, UnreadableFileInsideEndsTheCopy) {
  TempDir dir;
  testing::make_dir(dir / "src");
  testing::write_file(dir / "src/secret.md", "s", 0000);
  TempDir dest;
  // Open to everyone, so that writing the target is not what gets denied. Root would read the 0000
  // file regardless, hence the run as nobody.
  ASSERT_EQ(::chmod(dest.path().c_str(), 0777), 0);
  auto outcome = testing::run_as_nobody([&] { return copy_recursive(dir / "src", dest / "copy"); });
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace penrill::fs_cmds
