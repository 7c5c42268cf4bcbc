#include <gtest/gtest.h>
#include <stdlib.h>

#include "fs_cmds/fs_cmds.hpp"
#include "support.hpp"

namespace penrill::fs_cmds {
namespace {

// GLib reads XDG_DATA_HOME and HOME once per process, so both are pointed
// at one temporary folder before any test runs. The items to delete live in
// the same folder, on the same file system as that Trash.
class TrashHome : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<testing::TempDir>();
    testing::make_dir(*root_ / "data");
    testing::make_dir(*root_ / "home");
    testing::make_dir(*root_ / "work");
    ::setenv("XDG_DATA_HOME", (*root_ / "data").c_str(), 1);
    ::setenv("HOME", (*root_ / "home").c_str(), 1);
  }
  void TearDown() override { root_.reset(); }

  static std::string work() { return instance->root_->path() + "/work"; }
  static std::string trash() { return instance->root_->path() + "/data/Trash"; }

  static TrashHome* instance;

 private:
  std::unique_ptr<testing::TempDir> root_;
};

TrashHome* TrashHome::instance =
    static_cast<TrashHome*>(::testing::AddGlobalTestEnvironment(new TrashHome));

TEST(DeletePath, FileGoesToTheTrashWithItsRecord) {
  std::string path = TrashHome::work() + "/trash-me.md";
  testing::write_file(path, "keep me restorable");

  Status deleted = delete_path(path);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_FALSE(testing::exists_nofollow(path));
  EXPECT_EQ(testing::read_file(TrashHome::trash() + "/files/trash-me.md"), "keep me restorable");
  std::string info = testing::read_file(TrashHome::trash() + "/info/trash-me.md.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  EXPECT_NE(info.find("Path=" + path + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
}

// The Trash records an item under its name with ".trashinfo" added, so a name
// near the 255-byte limit cannot be recorded: the item stays and the message
// says what to do. Names just short enough still go to the Trash.
TEST(DeletePath, NamesTooLongForTheTrashRecordAreKeptWithAClearReason) {
  struct Case {
    size_t bytes;
    bool trashed;
  };
  for (Case c : {Case{245, true}, Case{246, false}, Case{255, false}}) {
    SCOPED_TRACE(c.bytes);
    // Multibyte letters: the limit counts bytes, not characters.
    std::string name;
    while (name.size() + 2 <= c.bytes - 3) name += "\xC3\xA9";
    name += std::string(c.bytes - 3 - name.size(), 'x') + ".md";
    ASSERT_EQ(name.size(), c.bytes);
    std::string path = TrashHome::work() + "/" + name;
    testing::write_file(path, "long name");
    Status deleted = delete_path(path);
    if (c.trashed) {
      EXPECT_TRUE(deleted.ok()) << deleted.error();
      EXPECT_EQ(testing::read_file(TrashHome::trash() + "/files/" + name), "long name");
    } else {
      ASSERT_FALSE(deleted.ok());
      EXPECT_EQ(deleted.error(), "Cannot delete " + path +
                                     ": its name is too long for the Trash (at most 245 bytes); "
                                     "rename it shorter, then delete it");
      EXPECT_EQ(testing::read_file(path), "long name");
    }
  }
}

TEST(DeletePath, FolderGoesToTheTrashWhole) {
  std::string path = TrashHome::work() + "/old-notes";
  testing::make_dir(path);
  testing::make_dir(path + "/sub");
  testing::write_file(path + "/sub/n.md", "n");

  Status deleted = delete_path(path);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_FALSE(testing::exists_nofollow(path));
  EXPECT_EQ(testing::read_file(TrashHome::trash() + "/files/old-notes/sub/n.md"), "n");
  EXPECT_TRUE(testing::exists_nofollow(TrashHome::trash() + "/info/old-notes.trashinfo"));
}

TEST(DeletePath, MissingItemNamesThePathAndTheCause) {
  std::string path = TrashHome::work() + "/never there.md";
  Status deleted = delete_path(path);
  ASSERT_FALSE(deleted.ok());
  const std::string prefix = "Cannot delete " + path + ": ";
  ASSERT_EQ(deleted.error().substr(0, prefix.size()), prefix);
  EXPECT_GT(deleted.error().size(), prefix.size());
  EXPECT_EQ(deleted.error().find('\n'), std::string::npos);
  EXPECT_FALSE(testing::exists_nofollow(TrashHome::trash() + "/info/never there.md.trashinfo"));
}

TEST(DeletePath, EmptyPathDeletesNothing) {
  std::string marker = TrashHome::work() + "/marker.md";
  testing::write_file(marker, "m");
  Status deleted = delete_path("");
  ASSERT_FALSE(deleted.ok());
  const std::string prefix = "Cannot delete : ";
  EXPECT_EQ(deleted.error().substr(0, prefix.size()), prefix);
  EXPECT_TRUE(testing::exists_nofollow(marker));
}

}  // namespace
}  // namespace penrill::fs_cmds
