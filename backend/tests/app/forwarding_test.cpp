/*
 * Checks what happens when a launch is passed on to the running program: forwarded_file picks the
 * file from the launch's arguments and working directory, and forward_launch focuses the main
 * window and emits that file as JSON. The table covers the choice of path; RecordingApp then
 * captures the resulting window and event calls.
 */
#include "app/forwarding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace penrill::app::forwarding {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> arguments;  // without the program path
  std::string working_directory;
  // No value means that no file was named, while an empty string is a file argument that was
  // itself empty.
  std::optional<std::string> file;
};

// The test framework finds this by argument lookup and prints the case's name in its messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ForwardedFile : public testing::TestWithParam<Case> {};

TEST_P(ForwardedFile, ChoosesByTheFileRuleAndResolvesAgainstTheLaunchsFolder) {
  // The first element stands for the program path and is never taken as the file.
  std::vector<std::string> arguments{"/usr/bin/penrill"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  EXPECT_EQ(forwarded_file(arguments, GetParam().working_directory), GetParam().file);
}

// With --verbose, -x.md and notes.md, both dashed arguments are skipped, even the one ending in
// .md, and notes.md becomes /home/b/notes.md. An empty argument is no option: it is chosen ahead
// of notes.md and stays empty instead of becoming the folder.
INSTANTIATE_TEST_SUITE_P(
    Launches, ForwardedFile,
    testing::Values(
        Case{"relative", {"notes.md"}, "/home/b", "/home/b/notes.md"},
        Case{"relative_below", {"docs/notes.md"}, "/home/b", "/home/b/docs/notes.md"},
        Case{"relative_without_folder", {"notes.md"}, "", "notes.md"},
        Case{"absolute", {"/home/a/notes.md"}, "/home/b", "/home/a/notes.md"},
        Case{"absolute_without_folder", {"/home/a/notes.md"}, "", "/home/a/notes.md"},
        Case{"empty_stays_empty", {"", "notes.md"}, "/home/b", ""},
        Case{"empty_without_folder", {""}, "", ""},
        Case{"options_skipped", {"--verbose", "-x.md", "notes.md"}, "/home/b", "/home/b/notes.md"},
        Case{"first_of_two", {"a.md", "b.md"}, "/home/b", "/home/b/a.md"},
        Case{"only_options", {"-", "--"}, "/home/b", std::nullopt},
        Case{"none", {}, "/home/b", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ForwardedFile, ProgramPathAloneOrAnEmptyListNamesNoFile) {
  EXPECT_EQ(forwarded_file(std::vector<std::string>{}, "/home/b"), std::nullopt);
  // The lone notes.md sits in the program's place, so it is not a file to open.
  EXPECT_EQ(forwarded_file(std::vector<std::string>{"notes.md"}, "/home/b"), std::nullopt);
}

class RecordingApp final : public shell::AppHandle {
 public:
  // Drops the task, so these tests see just what forward_launch does directly.
  void spawn(std::function<void()>) override {}
  void emit(const std::string& event, const std::string& payload) override {
    emitted.emplace_back(event, payload);
  }
  void focus_window(const std::string& label) override { focused.push_back(label); }

  std::vector<std::pair<std::string, std::string>> emitted;
  std::vector<std::string> focused;
};

TEST(ForwardLaunch, FocusesTheMainWindowAndSendsTheFileAsJson) {
  RecordingApp app;
  forward_launch(app, {"/usr/bin/penrill", "my \"notes\".md"}, "/home/b");
  EXPECT_EQ(app.focused, std::vector<std::string>{"main"});
  ASSERT_EQ(app.emitted.size(), 1u);
  EXPECT_EQ(app.emitted[0].first, "open-path");
  // The payload is a JSON string, so the quotes in the file name arrive escaped.
  EXPECT_EQ(app.emitted[0].second, R"("/home/b/my \"notes\".md")");
}

TEST(ForwardLaunch, WithoutAFileOnlyFocuses) {
  RecordingApp app;
  forward_launch(app, {"/usr/bin/penrill", "--new-window"}, "/home/b");
  EXPECT_EQ(app.focused, std::vector<std::string>{"main"});
  EXPECT_TRUE(app.emitted.empty());
}

TEST(ForwardLaunch, AnEmptyElementIsSentAsTheEmptyPath) {
  RecordingApp app;
  forward_launch(app, {"/usr/bin/penrill", ""}, "/home/b");
  // An empty argument still sends an event, unlike a launch that names no file.
  ASSERT_EQ(app.emitted.size(), 1u);
  EXPECT_EQ(app.emitted[0].second, R"("")");
}

}  // namespace
}  // namespace penrill::app::forwarding
