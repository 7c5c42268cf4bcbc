#include "fs_cmds/file_kind.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/unique_fd.hpp"
#include "support.hpp"

namespace penrill::fs_cmds {
namespace {

using testing::TempDir;

// Some file systems leave d_type unknown; the lookup that stands in for it
// must give the same answer as the type would, links included.
TEST(EntryKind, LooksUpEntriesOfUnknownTypeWithoutFollowingLinks) {
  TempDir dir;
  testing::make_dir(dir / "folder");
  testing::write_file(dir / "file.md", "x");
  testing::make_symlink(dir / "folder", dir / "link-to-folder");
  UniqueDir listing(::opendir(dir.path().c_str()));
  ASSERT_TRUE(listing);

  struct Case {
    const char* name;
    bool is_folder;
    int error;
  };
  const Case cases[] = {
      {"folder", true, 0},
      {"file.md", false, 0},
      {"link-to-folder", false, 0},
      {"gone", false, ENOENT},
  };
  for (const Case& c : cases) {
    dirent entry{};
    entry.d_type = DT_UNKNOWN;
    std::strncpy(entry.d_name, c.name, sizeof entry.d_name - 1);
    EntryKind kind = entry_kind(listing.get(), entry);
    EXPECT_EQ(kind.is_folder, c.is_folder) << c.name;
    EXPECT_EQ(kind.error, c.error) << c.name;
  }

  // A type the listing gives is taken as it is, without a lookup.
  dirent gone{};
  std::strncpy(gone.d_name, "gone", sizeof gone.d_name - 1);
  const std::pair<unsigned char, bool> given[] = {{DT_DIR, true}, {DT_LNK, false}, {DT_REG, false}};
  for (auto [type, folder] : given) {
    gone.d_type = type;
    EntryKind kind = entry_kind(listing.get(), gone);
    EXPECT_EQ(kind.is_folder, folder) << int(type);
    EXPECT_EQ(kind.error, 0) << int(type);
  }

  EXPECT_TRUE(is_folder(dir / "link-to-folder"));  // is_folder follows links
  EXPECT_FALSE(is_folder(dir / "file.md"));
  EXPECT_FALSE(is_folder(dir / "gone"));
}

}  // namespace
}  // namespace penrill::fs_cmds
