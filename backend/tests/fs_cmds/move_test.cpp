/*
 * Drives rename_path and move_to_dir on real files and checks both the returned Status and what is
 * left on disk. The tests follow the stages a move can reach: arguments that name no usable item,
 * a target that already exists, a target inside the moved folder, the rename itself, and the
 * fallback that copies and then removes the original. Both commands share the message forms, so
 * two tables run them through one body with a flag choosing the command. Tests that change the
 * working folder restore it before any check on the result, because the working folder belongs to
 * the whole process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fs_cmds/fs_cmds.hpp"
#include "support.hpp"

namespace penrill::fs_cmds {
namespace {

using testing::TempDir;

// ---- argument checks of the two commands ----

struct NoTargetCase {
  std::string label;
  bool rename;  // rename_path, else move_to_dir
  std::string from;
  std::string expected;
};

// Prints the case label in test output rather than the bytes of the struct.
void PrintTo(const NoTargetCase& c, std::ostream* os) { *os << c.label; }

class MoveNoTarget : public ::testing::TestWithParam<NoTargetCase> {};

// These paths are refused on their text alone, so the second argument should play no part; "x" and
// "/tmp" merely fill the place of a valid one.
TEST_P(MoveNoTarget, FailsBeforeTouchingAnything) {
  const NoTargetCase& c = GetParam();
  Status result = c.rename ? rename_path(c.from, "x") : move_to_dir(c.from, "/tmp");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), c.expected);
}

// The two commands need different things: a rename needs a parent folder to put the new name in, a
// move needs a last name to carry over. "/tmp/a/.." has a parent but ends in "..", which names no
// entry, so the move has nothing to append to its destination. For an empty path the message
// begins with a space, since the path before it is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveNoTarget,
    ::testing::Values(NoTargetCase{"RenameRoot", true, "/", "/ has no parent directory"},
                      NoTargetCase{"RenameRootWithSlashes", true, "//",
                                   "// has no parent directory"},
                      NoTargetCase{"RenameEmpty", true, "", " has no parent directory"},
                      NoTargetCase{"MoveRoot", false, "/", "/ has no file name"},
                      NoTargetCase{"MoveEmpty", false, "", " has no file name"},
                      NoTargetCase{"MoveDotDot", false, "/tmp/a/..", "/tmp/a/.. has no file name"},
                      NoTargetCase{"MoveDot", false, ".", ". has no file name"}),
    [](const ::testing::TestParamInfo<NoTargetCase>& info) { return info.param.label; });

// ---- rename_path ----

TEST(RenamePath, RenamesInPlaceKeepingIdentity) {
  TempDir dir;
  std::string from = dir / "a.md";
  testing::write_file(from, "text", 0640);
  // A fixed time far in the past makes a lost modification time visible; a freshly written copy
  // would carry the current time instead.
  timespec times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
  ino_t inode = testing::stat_of(from).st_ino;

  Status renamed = rename_path(from, "b.md");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_FALSE(testing::exists_nofollow(from));
  struct stat after = testing::stat_of(dir / "b.md");
  // The same inode number shows that the item itself was renamed. A copy followed by a removal
  // could reproduce content, time and mode, but not this.
  EXPECT_EQ(after.st_ino, inode);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000);
  // The mask drops the file type bits from st_mode and leaves the permission bits, including
  // setuid, setgid and sticky.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST(RenamePath, FolderKeepsItsContent) {
  TempDir dir;
  testing::make_dir(dir / "old");
  testing::make_dir(dir / "old/sub");
  testing::write_file(dir / "old/sub/n.md", "n");
  ino_t inode = testing::stat_of(dir / "old").st_ino;
  // The final slash must not count as an empty last part: the parent of "old/" is the test folder,
  // so the target is "new" beside it and not "old/new".
  Status renamed = rename_path(dir / "old/", "new");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(testing::stat_of(dir / "new").st_ino, inode);
  EXPECT_EQ(testing::read_file(dir / "new/sub/n.md"), "n");
}

// Keeping the same name is an error and not a silent success, because the target path exists: it
// is the item itself.
TEST(RenamePath, OwnNameAlreadyExists) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  Status renamed = rename_path(dir / "a.md", "a.md");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error(), (dir / "a.md") + " already exists");
}

TEST(RenamePath, ExistingTargetIsNotOverwritten) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  testing::write_file(dir / "b.md", "b");
  Status renamed = rename_path(dir / "a.md", "b.md");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error(), (dir / "b.md") + " already exists");
  // Reading both files back shows that the refusal came before any change, which the message alone
  // would not prove.
  EXPECT_EQ(testing::read_file(dir / "a.md"), "a");
  EXPECT_EQ(testing::read_file(dir / "b.md"), "b");
}

TEST(RenamePath, LinkToAnExistingItemCountsAsExisting) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  testing::write_file(dir / "c.md", "c");
  // A relative link is resolved from the folder that holds it, so this one leads to the c.md
  // created above and the target counts as taken.
  testing::make_symlink("c.md", dir / "b.md");
  Status renamed = rename_path(dir / "a.md", "b.md");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error(), (dir / "b.md") + " already exists");
  EXPECT_TRUE(testing::is_symlink(dir / "b.md"));
}

// The existence check follows links, so a link that leads nowhere leaves the name free. The rename
// then replaces the link itself; nothing is created at "nowhere".
TEST(RenamePath, BrokenLinkAtTargetDoesNotCountAsExisting) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  testing::make_symlink("nowhere", dir / "b.md");
  Status renamed = rename_path(dir / "a.md", "b.md");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_FALSE(testing::is_symlink(dir / "b.md"));
  EXPECT_EQ(testing::read_file(dir / "b.md"), "a");
}

// Joining an empty name to the parent gives the parent's path with a slash at the end, and that
// folder exists, so the ordinary existence check produces the message.
TEST(RenamePath, EmptyNewNameNamesTheParentFolder) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  Status renamed = rename_path(dir / "a.md", "");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error(), dir.path() + "/ already exists");
}

// The new name is joined to the parent as a path, not checked to be a single name, so "sub/b.md"
// moves the file one level down.
TEST(RenamePath, NameWithSlashLeadsBelowTheParent) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  testing::make_dir(dir / "sub");
  Status renamed = rename_path(dir / "a.md", "sub/b.md");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(testing::read_file(dir / "sub/b.md"), "a");
}

// Joining an absolute path discards the parent, so the file ends up in the other folder and not
// below the first one.
TEST(RenamePath, AbsoluteNameIsAPathOfItsOwn) {
  TempDir dir;
  TempDir other;
  testing::write_file(dir / "a.md", "a");
  Status renamed = rename_path(dir / "a.md", other / "z.md");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(testing::read_file(other / "z.md"), "a");
  EXPECT_FALSE(testing::exists_nofollow(dir / "a.md"));
}

TEST(RenamePath, RelativeBareNameRenamesInTheWorkingFolder) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  std::string previous = std::filesystem::current_path().string();
  // A bare name has an empty parent path, which has to mean the working folder, hence the switch
  // into the test folder.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  Status renamed = rename_path("a.md", "b.md");
  // Restored before the result is checked: a fatal assertion returns from the test at once, and
  // later tests would then run in a folder that TempDir may have removed.
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(testing::read_file(dir / "b.md"), "a");
}

// ---- move_to_dir ----

TEST(MoveToDir, MovesIntoTheFolder) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  testing::make_dir(dir / "dest");
  Status moved = move_to_dir(dir / "a.md", dir / "dest");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(testing::read_file(dir / "dest/a.md"), "a");
  EXPECT_FALSE(testing::exists_nofollow(dir / "a.md"));
}

TEST(MoveToDir, DestinationWithFinalSlash) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  testing::make_dir(dir / "dest");
  std::string dest = dir / "dest/";
  // An existing file is put in the way so that the error message reveals the joined target path,
  // which must contain one slash between folder and name.
  testing::write_file(dir / "dest/a.md", "existing");
  Status moved = move_to_dir(dir / "a.md", dest);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), dest + "a.md already exists");
}

// Moving an item to where it already lies gives a target equal to its own path, so it is reported
// as existing, just like a rename to the same name.
TEST(MoveToDir, IntoTheFolderThatHoldsItAlreadyExists) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  Status moved = move_to_dir(dir / "a.md", dir.path());
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), (dir / "a.md") + " already exists");
}

TEST(MoveToDir, MissingItemFailsWithNoSuchFile) {
  TempDir dir;
  testing::make_dir(dir / "dest");
  std::string from = dir / "ghost.md";
  Status moved = move_to_dir(from, dir / "dest");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "Cannot move " + from + ": No such file or directory (os error 2)");
  // A failed move must not leave an empty or partial item in the destination.
  EXPECT_TRUE(testing::raw_names(dir / "dest").empty());
}

// The system gives the same error for a missing destination folder as for a missing item, so the
// message names the item although the item is there. A folder is treated differently, as the next
// test shows.
TEST(MoveToDir, FileIntoMissingFolderFails) {
  TempDir dir;
  testing::write_file(dir / "a.md", "a");
  std::string from = dir / "a.md";
  Status moved = move_to_dir(from, dir / "nope");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "Cannot move " + from + ": No such file or directory (os error 2)");
  EXPECT_EQ(testing::read_file(from), "a");
}

// The plain rename cannot work because "new" does not exist, yet for a folder the copy that
// follows creates the missing parents "new" and "new/deeper", and the original is then removed.
TEST(MoveToDir, FolderIntoMissingFolderIsCopiedThere) {
  TempDir dir;
  testing::make_dir(dir / "docs");
  testing::write_file(dir / "docs/a.md", "a");
  Status moved = move_to_dir(dir / "docs", dir / "new/deeper");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(testing::read_file(dir / "new/deeper/docs/a.md"), "a");
  EXPECT_FALSE(testing::exists_nofollow(dir / "docs"));
}

TEST(MoveToDir, SymbolicLinkMovesAsALink) {
  TempDir dir;
  testing::make_dir(dir / "real");
  testing::make_dir(dir / "dest");
  testing::make_symlink(dir / "real", dir / "alias");
  Status moved = move_to_dir(dir / "alias", dir / "dest");
  ASSERT_TRUE(moved.ok()) << moved.error();
  // The link itself has to arrive, not a copy of the folder it leads to, and that folder has to
  // stay where it is.
  EXPECT_TRUE(testing::is_symlink(dir / "dest/alias"));
  EXPECT_TRUE(testing::is_dir(dir / "real"));
}

// As plain text the path of "dir2" begins with the path of "dir". The check for a target inside
// the item must compare whole path parts, or this valid move would be refused.
TEST(MoveToDir, SiblingWithSamePrefixIsNotInside) {
  TempDir dir;
  testing::make_dir(dir / "dir");
  testing::make_dir(dir / "dir2");
  testing::write_file(dir / "dir/a.md", "a");
  Status moved = move_to_dir(dir / "dir", dir / "dir2");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(testing::read_file(dir / "dir2/dir/a.md"), "a");
}

TEST(MoveToDir, UnremovableOriginalLeavesBothCopies) {
  TempDir dir;
  std::string from_dir = dir / "fixed";
  std::string dest = dir / "open";
  testing::make_dir(from_dir);
  // Open to everyone, so that the unprivileged user can create the copy here while the source
  // folder stays closed to changes.
  testing::make_dir(dest, 0777);
  testing::write_file(from_dir + "/a.md", "text");
  // Removing a name needs write permission on the folder that holds it. With 0555 the file can be
  // read and copied but neither renamed away nor deleted. The mode is set after the file is
  // created, since it blocks creation too.
  ASSERT_EQ(::chmod(from_dir.c_str(), 0555), 0);

  auto outcome = testing::run_as_nobody([&] { return move_to_dir(from_dir + "/a.md", dest); });
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "Copied to " + dest + "/a.md but failed to remove " + from_dir +
                               "/a.md: Permission denied (os error 13)");
  // Losing data would be worse than a duplicate, so after a failed removal both the complete copy
  // and the original must be present.
  EXPECT_EQ(testing::read_file(dest + "/a.md"), "text");
  EXPECT_EQ(testing::read_file(from_dir + "/a.md"), "text");
}

// ---- a folder moved below itself ----

struct InsideCase {
  std::string label;
  bool rename;
  std::string from;    // relative to the test folder
  std::string second;  // the new name, or the destination relative to the test folder
  std::string target;  // the target the message names, relative to the test folder
};

void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.label; }

class MoveInsideItself : public ::testing::TestWithParam<InsideCase> {};

// Moving a folder below itself would cut it off from the tree, and a copy would keep finding its
// own output. The listings at the end show that no part of the target was created on the way.
TEST_P(MoveInsideItself, FailsAtOnceAndTouchesNothing) {
  const InsideCase& c = GetParam();
  TempDir dir;
  testing::make_dir(dir / "dir");
  testing::make_dir(dir / "dir/sub");
  testing::write_file(dir / "dir/sub/a.md", "a");

  std::string from = dir / c.from;
  Status result = c.rename ? rename_path(from, c.second) : move_to_dir(from, dir / c.second);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Cannot move " + from + ": " + (dir / c.target) + " is inside " + from);
  EXPECT_EQ(testing::raw_names(dir / "dir"), std::vector<std::string>{"sub"});
  EXPECT_EQ(testing::raw_names(dir / "dir/sub"), std::vector<std::string>{"a.md"});
}

// The message keeps the dots of the given path, while the check has to see through them:
// "dir/sub/../sub/dir" comes down to "dir/sub/dir", which is still below "dir". In the rename
// cases the second text is a new name joined to the parent of "dir", so "dir/inner" leads back
// into the folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveInsideItself,
    ::testing::Values(
        InsideCase{"RenameBelowItself", true, "dir", "dir/inner", "dir/inner"},
        InsideCase{"RenameDeepBelowItself", true, "dir", "dir/sub/x/y", "dir/sub/x/y"},
        InsideCase{"MoveIntoItself", false, "dir", "dir", "dir/dir"},
        InsideCase{"MoveIntoOwnSubfolder", false, "dir", "dir/sub", "dir/sub/dir"},
        InsideCase{"FromWithFinalSlash", false, "dir/", "dir/sub", "dir/sub/dir"},
        InsideCase{"DestinationWithDotParts", false, "dir", "./dir/./sub/", "./dir/./sub/dir"},
        InsideCase{"DestinationLeavingAndComingBack", false, "dir", "dir/sub/../sub",
                   "dir/sub/../sub/dir"}),
    [](const ::testing::TestParamInfo<InsideCase>& info) { return info.param.label; });

// "dir" and an absolute path share no leading text, so the two can be compared only after the
// relative one is completed with the working folder. The message still shows each path as it was
// given.
TEST(MoveInsideItself, RelativeFromAgainstAbsoluteDestination) {
  TempDir dir;
  testing::make_dir(dir / "dir");
  testing::make_dir(dir / "dir/sub");
  std::string previous = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  Status moved = move_to_dir("dir", dir / "dir/sub");
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "Cannot move dir: " + (dir / "dir/sub/dir") + " is inside dir");
  EXPECT_EQ(testing::raw_names(dir / "dir/sub"), std::vector<std::string>{});
}

TEST(MoveInsideItself, ThroughALinkThatLeadsBackInside) {
  // Lexically the target is elsewhere, but the link leads into the folder
  // itself: the system refuses the rename, and a copy would never end.
  TempDir dir;
  testing::make_dir(dir / "dir");
  testing::make_dir(dir / "dir/sub");
  testing::write_file(dir / "dir/a.md", "a");
  testing::make_symlink(dir / "dir", dir / "alias");
  std::string from = dir / "dir";
  // "alias/sub" resolves to "dir/sub", so the move would place "dir" below itself although the two
  // path texts differ. The error names the path through the link, as passed in.
  Status moved = move_to_dir(from, dir / "alias/sub");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(),
            "Cannot move " + from + ": " + (dir / "alias/sub/dir") + " is inside " + from);
  EXPECT_EQ(testing::raw_names(dir / "dir/sub"), std::vector<std::string>{});
  EXPECT_EQ(testing::read_file(dir / "dir/a.md"), "a");
}

// A path equal to the folder's own is not below it, so the existence error applies. Compare
// MoveIntoItself above, where the target "dir/dir" does not exist and the inside error is given.
TEST(MoveInsideItself, OwnPathStillReportsAlreadyExists) {
  TempDir dir;
  testing::make_dir(dir / "dir");
  Status renamed = rename_path(dir / "dir", "dir");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error(), (dir / "dir") + " already exists");
}

}  // namespace
}  // namespace penrill::fs_cmds
