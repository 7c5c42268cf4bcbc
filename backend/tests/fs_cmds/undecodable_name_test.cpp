/*
 * Checks that commands refuse a path whose shown text stands for a name that is not valid UTF-8,
 * and that the refusal changes nothing on disk. Each case runs one command in a folder prepared
 * with such names, then compares the error text and a before-and-after snapshot. A separate test
 * covers the opposite situation, where the same shown text is a real name with no undecodable
 * twin, and the commands must work.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "fs_cmds/fs_cmds.hpp"
#include "support.hpp"

namespace penrill::fs_cmds {
namespace {

// A Latin-1 name and the name its shown text spells, side by side: acting on
// the shown text would reach the neighbour, or make a file of that name.
const std::string kLatin1 = "caf\xE9.md";
// U+FFFD is itself valid UTF-8 (bytes EF BF BD), so this is a different name on disk from the one
// with the lone byte E9, although both are shown alike.
const std::string kShown = "caf\uFFFD.md";
const std::string kLatin1Folder = "d\xE9";
const std::string kShownFolder = "d\uFFFD";

// Maps each path to its content, with a fixed marker for anything that is not a regular file.
// Comparing two maps reveals items added, removed, renamed or rewritten, but not a change of mode
// or time.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> seen;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string path = item.path().string();
    seen[path] = item.is_regular_file() ? testing::read_file(path) : "<folder>";
  }
  return seen;
}

// Success becomes an empty string, which never equals a refusal, so a command that wrongly
// succeeds fails the comparison. The template below does the same for commands that return a
// value.
std::string error_of(const Status& status) { return status ? "" : status.error(); }
template <typename T>
std::string error_of(const Result<T>& result) {
  return result ? "" : result.error();
}

// The path appears in its shown form even when the command was given the raw bytes, so OpenShown
// and OpenRawBytes expect the same message.
std::string refusal(std::string_view verb, const std::string& shown_path) {
  return "penrill cannot " + std::string(verb) + " " + shown_path + ": its name is not valid UTF-8";
}

struct Case {
  std::string label;
  std::function<std::string(const std::string& dir)> run;  // the error, or "" on success
  std::string verb;
  // For a move this may be the destination: MoveIntoShownFolder has a plain source, "sub", and
  // expects the target folder to be named.
  std::string refused;  // below the folder, as shown
};

// GoogleTest finds this by argument type and prints the label instead of the object's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class UndecodableName : public ::testing::TestWithParam<Case> {};

TEST_P(UndecodableName, IsRefusedByItsShownTextAndNothingIsTouched) {
  testing::TempDir dir;
  testing::write_file(dir / kLatin1, "latin-1 name\n");
  // The file with the shown name really exists here, so a refusal cannot be explained by a missing
  // file, and reaching the neighbour by mistake would show in the snapshot. The shown folder name,
  // by contrast, has only its Latin-1 twin.
  testing::write_file(dir / kShown, "the neighbour\n");
  testing::make_dir(dir / kLatin1Folder);
  testing::write_file(dir / (kLatin1Folder + "/inner.md"), "inner\n");
  testing::make_dir(dir / "sub");
  auto before = snapshot(dir.path());

  // EXPECT rather than ASSERT, so the disk is still compared when the message differs.
  EXPECT_EQ(GetParam().run(dir.path()), refusal(GetParam().verb, dir / GetParam().refused));
  EXPECT_EQ(snapshot(dir.path()), before);
}

// The labels become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, UndecodableName,
    ::testing::Values(
        Case{"OpenShown", [](auto& d) { return error_of(open_file(d + "/" + kShown)); }, "open",
             kShown},
        Case{"OpenRawBytes", [](auto& d) { return error_of(open_file(d + "/" + kLatin1)); }, "open",
             kShown},
        Case{"SaveShown", [](auto& d) { return error_of(save_file(d + "/" + kShown, "new\n")); },
             "save", kShown},
        Case{"SaveRawBytes",
             [](auto& d) { return error_of(save_file(d + "/" + kLatin1, "new\n")); }, "save",
             kShown},
        Case{"SaveNewFileInShownFolder",
             [](auto& d) { return error_of(save_file(d + "/" + kShownFolder + "/new.md", "x")); },
             "save", kShownFolder + "/new.md"},
        Case{"ListShownFolder", [](auto& d) { return error_of(list_dir(d + "/" + kShownFolder)); },
             "list", kShownFolder},
        Case{"RenameShown",
             [](auto& d) { return error_of(rename_path(d + "/" + kShown, "plain.md")); }, "rename",
             kShown},
        Case{"MoveShown",
             [](auto& d) { return error_of(move_to_dir(d + "/" + kShown, d + "/sub")); }, "move",
             kShown},
        Case{"MoveIntoShownFolder",
             [](auto& d) { return error_of(move_to_dir(d + "/sub", d + "/" + kShownFolder)); },
             "move", kShownFolder},
        Case{"DeleteShown", [](auto& d) { return error_of(delete_path(d + "/" + kShown)); },
             "delete", kShown},
        Case{"DeleteShownFolder",
             [](auto& d) { return error_of(delete_path(d + "/" + kShownFolder)); }, "delete",
             kShownFolder}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.label; });

// U+FFFD is a character like any other: a name that holds it and stands for
// no name that is not UTF-8 is used as usual.
TEST(UndecodableName, AReplacementCharacterOfItsOwnIsAnOrdinaryName) {
  testing::TempDir dir;
  // Unlike the fixture above, nothing here has a Latin-1 twin, so the same spellings for folder
  // and file are plain names.
  testing::make_dir(dir / kShownFolder);
  ASSERT_TRUE(save_file(dir / (kShownFolder + "/" + kShown), "own\n").ok());
  auto text = open_file(dir / (kShownFolder + "/" + kShown));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(), "own\n");
  auto listed = list_dir(dir / kShownFolder);
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Must stop the test on a mismatch, because the next line reads the first entry.
  ASSERT_EQ(listed.value().size(), 1u);
  // The flag is about the bytes on disk, not about the presence of U+FFFD in the text.
  EXPECT_FALSE(listed.value()[0].invalid_name);
  EXPECT_TRUE(rename_path(dir / (kShownFolder + "/" + kShown), "renamed.md").ok());
  EXPECT_EQ(testing::read_file(dir / (kShownFolder + "/renamed.md")), "own\n");
}

}  // namespace
}  // namespace penrill::fs_cmds
