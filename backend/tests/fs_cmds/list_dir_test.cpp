/*
 * Runs list_dir against real temporary folders and checks which entries come back, in what order,
 * with which paths, and with what error text. Most tests create files through the support helpers,
 * list the folder through list_ok and compare names; tables cover sorting, undecodable names and
 * failing paths. The sort rule runs through the whole file: folders first, then lower-cased names
 * by code point, with ties left in the order the folder yields them. Tests that index into the
 * result check its size first, since a failed listing reaches them as an empty vector.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fs_cmds/fs_cmds.hpp"
#include "support.hpp"

namespace penrill::fs_cmds {
namespace {

using testing::TempDir;

// The check here is non-fatal, so a failed listing is reported and the test goes on with an empty
// vector. A caller that indexes the result must therefore assert its size before doing so.
std::vector<Entry> list_ok(const std::string& path) {
  auto listed = list_dir(path);
  EXPECT_TRUE(listed.ok()) << listed.error();
  return listed ? listed.value() : std::vector<Entry>{};
}

TEST(ListDir, EmptyFolderGivesNoEntries) {
  TempDir dir;
  EXPECT_TRUE(list_ok(dir.path()).empty());
}

TEST(ListDir, HiddenNamesAreLeftOut) {
  TempDir dir;
  testing::write_file(dir / ".hidden.md", "x");
  testing::make_dir(dir / ".git");
  EXPECT_TRUE(list_ok(dir.path()).empty());

  // One visible file in the same folder shows that the empty result above came from leaving out
  // dot names, not from a listing that yields nothing.
  testing::write_file(dir / "shown.md", "x");
  EXPECT_EQ(testing::names_of(list_ok(dir.path())), std::vector<std::string>{"shown.md"});
}

TEST(ListDir, RecordsCarryNamePathAndKind) {
  TempDir dir;
  testing::make_dir(dir / "notes");
  testing::write_file(dir / "plan.md", "x");
  auto entries = list_ok(dir.path());
  ASSERT_EQ(entries.size(), 2u);
  // The folder comes first because folders sort ahead of files; the names alone would give the
  // same order here, so the order cases below test the grouping separately.
  EXPECT_EQ(entries[0].name, "notes");
  EXPECT_EQ(entries[0].path, dir / "notes");
  EXPECT_TRUE(entries[0].is_dir);
  EXPECT_EQ(entries[1].name, "plan.md");
  EXPECT_EQ(entries[1].path, dir / "plan.md");
  EXPECT_FALSE(entries[1].is_dir);
}

TEST(ListDir, OnlyOneLevelIsListed) {
  TempDir dir;
  testing::make_dir(dir / "sub");
  testing::write_file(dir / "sub/inner.md", "x");
  EXPECT_EQ(testing::names_of(list_ok(dir.path())), std::vector<std::string>{"sub"});
}

// One item to create: a folder or a file.
struct Item {
  std::string name;
  bool folder;
};

struct OrderCase {
  std::string label;
  std::vector<Item> items;
  std::vector<std::string> expected;
};

// Shows the label in test output in place of a raw dump of the struct.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.label; }

class ListDirOrder : public ::testing::TestWithParam<OrderCase> {};

// Items are created in the order the case lists them, which usually differs from the expected
// order, so a listing that merely kept creation order would fail.
TEST_P(ListDirOrder, SortsFoldersFirstThenByLowerCasedName) {
  TempDir dir;
  for (const Item& item : GetParam().items) {
    if (item.folder) {
      testing::make_dir(dir / item.name);
    } else {
      testing::write_file(dir / item.name, "");
    }
  }
  EXPECT_EQ(testing::names_of(list_ok(dir.path())), GetParam().expected);
}

// Lower-casing matters in the underscore case: "_" is 0x5F, between "Z" (0x5A) and "a" (0x61), so
// comparing the raw names would put Z first. Comparison is by code point and not by language: "é"
// (U+00E9) comes after "z" (U+007A), which places Éclair behind zebra. In GroupDecidesBeforeName,
// zeta wins over alpha.md purely because it is a folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListDirOrder,
    ::testing::Values(
        OrderCase{"FoldersThenFilesCaseInsensitive",
                  {{"c", true}, {"B", true}, {"b.md", false}, {"A.md", false}},
                  {"B", "c", "A.md", "b.md"}},
        OrderCase{
            "GroupDecidesBeforeName", {{"alpha.md", false}, {"zeta", true}}, {"zeta", "alpha.md"}},
        OrderCase{"PrefixComesFirst", {{"a.md", false}, {"a", false}}, {"a", "a.md"}},
        OrderCase{"UnderscoreBeforeLettersAndUpperZAfter",
                  {{"Z", false}, {"a", false}, {"_x", false}},
                  {"_x", "a", "Z"}},
        // "ΑΣ" lower-cases to "ας" with the final sigma, a prefix of "ας0";
        // with a plain σ it would sort after it.
        OrderCase{"FinalSigma", {{"ας0", false}, {"ΑΣ", false}}, {"ΑΣ", "ας0"}},
        // A capital sigma before a letter is an ordinary σ (U+03C3), which
        // sorts after ρ (U+03C1); unmapped, Σ (U+03A3) would come first.
        OrderCase{"NonFinalSigma", {{"ρ", false}, {"Σα", false}}, {"ρ", "Σα"}},
        // "İ" lower-cases to "i" followed by U+0307: after "iz", before "j".
        OrderCase{"DottedCapitalI", {{"j", false}, {"İ", false}, {"iz", false}}, {"iz", "İ", "j"}},
        OrderCase{"CodePointOrderOfNonAscii",
                  {{"Éclair", false}, {"zebra", false}, {"eclair", false}},
                  {"eclair", "zebra", "Éclair"}},
        OrderCase{"MixedCaseNamesInFolderGroup",
                  {{"Drafts", true}, {"archive", true}, {"README.md", false}, {"index.md", false}},
                  {"archive", "Drafts", "index.md", "README.md"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.label; });

// Four of these names become the same text once lower-cased, so the sort has to be stable. They
// must also exist as four separate files, which needs a temporary folder on a case-sensitive file
// system.
TEST(ListDir, NamesEqualAfterLowerCasingKeepTheFolderOrder) {
  TempDir dir;
  for (const char* name : {"Readme.md", "README.md", "readme.md", "ReadMe.md", "a.md"}) {
    testing::write_file(dir / name, "");
  }
  // The order in which a folder yields its entries is up to the file system and need not be the
  // creation order, so the expected order is read from the folder instead of being written down.
  std::vector<std::string> yielded = testing::raw_names(dir.path());
  std::vector<std::string> expected;
  for (const std::string& name : yielded) {
    if (name != "a.md") expected.push_back(name);
  }
  // "a.md" sorts before "readme.md" wherever the folder yielded it, so it is taken out of the raw
  // order and put in front.
  expected.insert(expected.begin(), "a.md");
  EXPECT_EQ(testing::names_of(list_ok(dir.path())), expected);
}

TEST(ListDir, SymbolicLinksAreNeverFolders) {
  TempDir dir;
  testing::make_dir(dir / "real");
  testing::make_dir(dir / "zz");
  testing::make_symlink(dir / "real", dir / "alias");
  testing::make_symlink(dir / "missing", dir / "broken");
  testing::write_file(dir / "b.md", "");

  auto entries = list_ok(dir.path());
  // The position proves the kind as well: taken for a folder, "alias" would sort ahead of "real".
  // Among the files, "b.md" precedes "broken" because "." (0x2E) is below "r" (0x72).
  ASSERT_EQ(testing::names_of(entries),
            (std::vector<std::string>{"real", "zz", "alias", "b.md", "broken"}));
  EXPECT_TRUE(entries[0].is_dir);
  EXPECT_TRUE(entries[1].is_dir);
  EXPECT_FALSE(entries[2].is_dir);
  EXPECT_FALSE(entries[4].is_dir);
}

// Links are followed for the folder being listed, in contrast to the entries within it. The
// record's path still goes through "alias" and is not resolved to "real".
TEST(ListDir, ALinkGivenAsThePathIsFollowed) {
  TempDir dir;
  testing::make_dir(dir / "real");
  testing::write_file(dir / "real/inside.md", "");
  testing::make_symlink(dir / "real", dir / "alias");
  auto entries = list_ok(dir / "alias");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, dir / "alias/inside.md");
}

struct BadNameCase {
  std::string label;
  // The bytes of the name as created on disk; shown is the text the record must carry for them.
  std::string raw;
  std::string shown;
};

void PrintTo(const BadNameCase& c, std::ostream* os) { *os << c.label; }

class ListDirBadName : public ::testing::TestWithParam<BadNameCase> {};

// The shown text names another file, or none: the record says so, and every
// command refuses it (undecodable_name_test.cpp).
TEST_P(ListDirBadName, InvalidUtf8BecomesReplacementCharacterAndIsMarked) {
  TempDir dir;
  // Needs a file system that accepts arbitrary bytes in a name, as the usual Linux ones do; one
  // that insists on UTF-8 would refuse to create most of these files.
  testing::write_file(dir / GetParam().raw, "");
  auto entries = list_ok(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, GetParam().shown);
  EXPECT_EQ(entries[0].path, dir / GetParam().shown);
  // The mark is expected exactly when decoding changed the name. ValidStaysAsIs has equal raw and
  // shown bytes, so it checks that a good name stays unmarked.
  EXPECT_EQ(entries[0].invalid_name, GetParam().raw != GetParam().shown);
}

// One U+FFFD per maximal ill-formed subpart, as the Unicode standard
// recommends.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListDirBadName,
    ::testing::Values(BadNameCase{"Latin1", "caf\xE9.md", "caf\uFFFD.md"},
                      BadNameCase{"TwoBadBytes", "a\xFF\xFE", "a\uFFFD\uFFFD"},
                      BadNameCase{"CutSequence", "a\xE2\x82z", "a\uFFFDz"},
                      BadNameCase{"CutAtEnd", "note\xF0\x9F\x98", "note\uFFFD"},
                      BadNameCase{"Overlong", "\xC0\xAFx", "\uFFFD\uFFFDx"},
                      BadNameCase{"Surrogate", "s\xED\xA0\x80", "s\uFFFD\uFFFD\uFFFD"},
                      BadNameCase{"StrayContinuation", "\x80ok", "\uFFFDok"},
                      BadNameCase{"ValidStaysAsIs", "\xF0\x9F\x93\x9D notes", "\U0001F4DD notes"}),
    [](const ::testing::TestParamInfo<BadNameCase>& info) { return info.param.label; });

// Joining a name to a folder path that already ends in a slash must not add a second one, or the
// same file would have two different path strings.
TEST(ListDir, FinalSlashGivesTheSamePaths) {
  TempDir dir;
  testing::write_file(dir / "a.md", "");
  auto plain = list_ok(dir.path());
  auto slashed = list_ok(dir.path() + "/");
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(slashed.size(), 1u);
  EXPECT_EQ(plain[0].path, dir / "a.md");
  EXPECT_EQ(slashed[0].path, dir / "a.md");
}

// The folder path is used as a plain prefix: the "." and ".." parts are neither collapsed nor
// resolved, so the entry's path starts with the very text that was passed in.
TEST(ListDir, PathIsKeptAsReceived) {
  TempDir dir;
  testing::make_dir(dir / "sub");
  testing::write_file(dir / "sub/a.md", "");
  auto entries = list_ok(dir.path() + "/./sub/../sub");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, dir.path() + "/./sub/../sub/a.md");
}

// Reads the real root of the machine, so it relies on at least one visible entry there and on /etc
// being a true folder and not a link.
TEST(ListDir, RootFolderPathsHaveOneSlash) {
  auto entries = list_ok("/");
  ASSERT_FALSE(entries.empty());
  for (const Entry& entry : entries) EXPECT_EQ(entry.path, "/" + entry.name);
  auto etc = std::find_if(entries.begin(), entries.end(),
                          [](const Entry& entry) { return entry.name == "etc"; });
  ASSERT_NE(etc, entries.end());
  EXPECT_EQ(etc->path, "/etc");
  EXPECT_TRUE(etc->is_dir);
}

struct ListErrorCase {
  std::string label;
  // Joined to the test folder to form the path that is listed; the full path then appears in the
  // message.
  std::string relative;
  std::string cause;
};

void PrintTo(const ListErrorCase& c, std::ostream* os) { *os << c.label; }

class ListDirError : public ::testing::TestWithParam<ListErrorCase> {};

// The path goes into the message exactly as given, without quoting or escaping, which the case
// with spaces and quotes checks.
TEST_P(ListDirError, FailsWithTheSystemErrorText) {
  TempDir dir;
  testing::write_file(dir / "file.md", "x");
  std::string path = dir / GetParam().relative;
  auto listed = list_dir(path);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "Cannot list " + path + ": " + GetParam().cause);
}

// The numbers in the texts are errno values: 20 is ENOTDIR, from opening a file as a folder, and 2
// is ENOENT, from a path that is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListDirError,
    ::testing::Values(ListErrorCase{"AFile", "file.md", "Not a directory (os error 20)"},
                      ListErrorCase{"Missing", "missing", "No such file or directory (os error 2)"},
                      ListErrorCase{"PathWithSpacesAndQuotes", "my \"odd\" 'folder'",
                                    "No such file or directory (os error 2)"}),
    [](const ::testing::TestParamInfo<ListErrorCase>& info) { return info.param.label; });

TEST(ListDir, FolderWithoutReadPermissionIsRefused) {
  TempDir dir;
  std::string locked = dir / "locked";
  // Mode 0311 lets others pass through the folder but not read its entries, so the failure comes
  // from the missing read bit and not from an unreachable path.
  testing::make_dir(locked, 0311);
  testing::write_file(locked + "/a.md", "");
  // Root is not held back by permission bits, so the listing has to run as an unprivileged user
  // for the refusal to happen.
  auto outcome = testing::run_as_nobody([&] {
    auto listed = list_dir(locked);
    // Just the error has to come back from the other user's run, so the entries are dropped and
    // the outcome is reduced to a Status.
    return listed ? success() : Status(fail(listed.error()));
  });
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "Cannot list " + locked + ": Permission denied (os error 13)");
}

// A folder whose reading fails is not a shorter list. The failure is made
// real by putting a file where the opened folder's descriptor was: the
// system then refuses each read of its entries.
TEST(ListDir, AFolderThatCannotBeReadToTheEndIsAnError) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) testing::write_file(dir / ("note-" + std::to_string(i) + ".md"), "");
  // The dot name keeps this helper file out of the visible entries, so the folder's real content
  // is the fifty notes.
  testing::write_file(dir / ".not-a-folder", "");
  UniqueDir opened(::opendir(dir.path().c_str()));
  ASSERT_TRUE(opened);
  int file = ::open((dir / ".not-a-folder").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  // dup2 closes the folder's descriptor and puts the file under the same number, so the directory
  // stream keeps using a number that now means a file. This has to come before the first read,
  // since a stream that has already buffered entries could hand them out without asking the
  // system. The file stays open through the duplicate after the extra descriptor is closed.
  ASSERT_EQ(::dup2(file, ::dirfd(opened.get())), ::dirfd(opened.get()));
  ::close(file);

  // Ownership of the stream passes to list_open_dir here. The path travels separately because the
  // stream does not carry it, and the error message needs it.
  auto listed = list_open_dir(std::move(opened), dir.path());
  ASSERT_FALSE(listed.ok()) << listed.value().size() << " entries listed as the whole folder";
  EXPECT_EQ(listed.error(), "Cannot list " + dir.path() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace penrill::fs_cmds
