/*
 * Calls the file commands with a NUL byte in one of their paths and checks that each refuses with
 * its own message and leaves the folder as it was. Every case holds two functions of the test
 * folder, one that runs the command and one that builds the expected error, because the folder's
 * path is known only when the test runs. The body takes a snapshot before the call and compares it
 * with another taken afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "fs_cmds/fs_cmds.hpp"
#include "support.hpp"

namespace penrill::fs_cmds {
namespace {

using namespace std::string_literals;

// Every file and folder below `root` with the content of each file.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keyed by path in a sorted map, so two snapshots compare equal regardless of the order in which
  // the folder is walked.
  std::map<std::string, std::string> seen;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string path = item.path().string();
    // Folders get a fixed marker in place of content, so a folder that appears or vanishes shows
    // up even when it is empty.
    seen[path] = item.is_regular_file() ? testing::read_file(path) : "<folder>";
  }
  return seen;
}

// The system takes a path as a C string, which ends at the first NUL byte:
// each of these calls would reach "n" or "sub" if the NUL were not refused.
struct NulCase {
  std::string label;
  std::function<std::string(const std::string& dir)> run;  // the error, or "" on success
  std::function<std::string(const std::string& dir)> expected;
};

void PrintTo(const NulCase& c, std::ostream* os) { *os << c.label; }

// Success becomes an empty string. As no expected text is empty, a command that wrongly succeeds
// fails the comparison.
std::string error_of(const Status& status) { return status ? "" : status.error(); }
template <typename T>
std::string error_of(const Result<T>& result) {
  return result ? "" : result.error();
}

const std::string kNul = "file name contained an unexpected NUL byte";

class NulInPath : public ::testing::TestWithParam<NulCase> {};

TEST_P(NulInPath, IsRefusedWithTheCommandsMessageAndNothingIsTouched) {
  testing::TempDir dir;
  testing::write_file(dir / "n", "old");
  testing::make_dir(dir / "sub");
  testing::write_file(dir / "sub/inner.md", "inner");
  auto before = snapshot(dir.path());

  EXPECT_EQ(GetParam().run(dir.path()), GetParam().expected(dir.path()));
  EXPECT_EQ(snapshot(dir.path()), before);
}

// The s suffix keeps the bytes after the NUL; a plain literal would be cut there and the NUL would
// not reach the command. Cut at the NUL, "/n\0.md" would lead to the existing "n", and "/\0x" to
// the test folder itself. When the NUL sits in the new name or the destination, the message still
// names the item being moved.
INSTANTIATE_TEST_SUITE_P(
    Commands, NulInPath,
    ::testing::Values(
        NulCase{"ListDir", [](auto& d) { return error_of(list_dir(d + "/sub\0/etc"s)); },
                [](auto& d) { return "Cannot list " + d + "/sub\0/etc"s + ": " + kNul; }},
        NulCase{"OpenFile", [](auto& d) { return error_of(open_file(d + "/n\0.md"s)); },
                [](auto& d) { return "Cannot read " + d + "/n\0.md"s + ": " + kNul; }},
        NulCase{"SaveFile", [](auto& d) { return error_of(save_file(d + "/n\0.md"s, "new")); },
                [](auto& d) { return "Cannot save " + d + "/n\0.md"s + ": " + kNul; }},
        NulCase{"RenameFrom", [](auto& d) { return error_of(rename_path(d + "/n\0.md"s, "m")); },
                [](auto& d) { return "Cannot move " + d + "/n\0.md"s + ": " + kNul; }},
        NulCase{"RenameNewName", [](auto& d) { return error_of(rename_path(d + "/n", "m\0.md"s)); },
                [](auto& d) { return "Cannot move " + d + "/n: " + kNul; }},
        NulCase{"MoveFrom", [](auto& d) { return error_of(move_to_dir(d + "/n\0x"s, d + "/sub")); },
                [](auto& d) { return "Cannot move " + d + "/n\0x"s + ": " + kNul; }},
        NulCase{"MoveDestination",
                [](auto& d) { return error_of(move_to_dir(d + "/sub/inner.md", d + "/\0x"s)); },
                [](auto& d) { return "Cannot move " + d + "/sub/inner.md: " + kNul; }},
        NulCase{"DeletePath", [](auto& d) { return error_of(delete_path(d + "/n\0.md"s)); },
                [](auto& d) { return "Cannot delete " + d + "/n\0.md"s + ": " + kNul; }}),
    [](const ::testing::TestParamInfo<NulCase>& info) { return info.param.label; });

}  // namespace
}  // namespace penrill::fs_cmds
