/*
 * Checks how a launch's command line turns into a file to open: an element is picked from the
 * argument list, then resolved against a folder, and a last step joins the two. The picking and
 * resolving rules are tables run through parameterised fixtures, with expected values written out
 * in full. Further tests cover the options reported as unknown, the process's working folder and
 * its own argument list. Element 0 of an argument list stands for the program path and is not a
 * candidate for the file.
 */
#include "app/startup_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/path_text.hpp"

namespace penrill::app::startup {
namespace {

struct Case {
  // Becomes the suffix of the generated test's name, so it must be unique in its table and made of
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> arguments;  // without the program path
  // nullopt means no file was given, which is a different answer from an element that is the empty
  // string.
  std::optional<std::string> chosen;
};

// Instantiated cases are registered as Rule/FileArgument, so the plain TEST further down can share
// the suite name without using this fixture.
class FileArgument : public testing::TestWithParam<Case> {};

TEST_P(FileArgument, ChoosesTheFirstNonOption) {
  std::vector<std::string> arguments{"/usr/bin/penrill"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  EXPECT_EQ(choose_file_argument(arguments), GetParam().chosen);
}

// The first "--" ends the options: in {"--verbose", "--", "-n.md"} the dash file after it is
// chosen, and in {"--", "--"} the second one is itself a file name. Before it, whatever begins
// with a dash is passed over, a lone "-" included.
INSTANTIATE_TEST_SUITE_P(
    Rule, FileArgument,
    testing::Values(Case{"single", {"notes.md"}, "notes.md"},
                    Case{"after_option", {"--verbose", "notes.md"}, "notes.md"},
                    Case{"dash_file_is_an_option", {"-x.md", "notes.md"}, "notes.md"},
                    Case{"first_of_two", {"a.md", "b.md"}, "a.md"},
                    Case{"lone_dash", {"-"}, std::nullopt},
                    Case{"double_dash", {"--"}, std::nullopt},
                    Case{"dash_file_after_double_dash", {"--", "-notes.md"}, "-notes.md"},
                    Case{"option_then_double_dash", {"--verbose", "--", "-n.md"}, "-n.md"},
                    Case{"double_dash_after_double_dash", {"--", "--"}, "--"},
                    Case{"file_before_double_dash", {"a.md", "--", "-b.md"}, "a.md"},
                    Case{"empty_qualifies", {"", "notes.md"}, ""}, Case{"none", {}, std::nullopt},
                    Case{"kept_unchanged", {" my notes.md "}, " my notes.md "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnknownOptions, AreTheOptionsBeforeDoubleDashThatAreNotKnown) {
  // "--automation" is known and a lone "-" is not reported. "notes.md" does not end the scan, as
  // "--verbose" behind it is still found, while "--" does.
  std::vector<std::string> arguments{
      "/usr/bin/penrill", "--automation", "-x",        "notes.md", "-",
      "--verbose",        "--",           "-notes.md", "--later"};
  EXPECT_EQ(unknown_options(arguments), (std::vector<std::string>{"-x", "--verbose"}));
  // The sole element sits in the program path's place, so it is not reported although it looks
  // like an option.
  EXPECT_TRUE(unknown_options(std::vector<std::string>{"--unknown"}).empty());
  EXPECT_EQ(unknown_option_message("--verbose"),
            "penrill: unknown option --verbose (passed over; to open a file whose name begins "
            "with \"-\", write -- before it)");
  // One line, also for an option that is not UTF-8.
  EXPECT_EQ(unknown_option_message("-\xE9\n").find('\n'), std::string::npos);
}

TEST(FileArgument, ProgramPathAloneOrNothingGivesNone) {
  EXPECT_EQ(choose_file_argument(std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(choose_file_argument(std::vector<std::string>{"notes.md"}), std::nullopt);
}

struct Resolution {
  const char* name;
  std::string element;
  std::string directory;
  std::string resolved;
};

class ResolveAgainst : public testing::TestWithParam<Resolution> {};

TEST_P(ResolveAgainst, GivesTheFileTheElementNames) {
  EXPECT_EQ(resolve_against(GetParam().element, GetParam().directory), GetParam().resolved);
}

// Resolving works on the text: "." components and doubled slashes go, but ".." stays, since
// dropping it with the folder before it could name another file where that folder is a symbolic
// link. An element that is absolute or empty comes back as it was, and so does a name when the
// directory is empty or relative.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveAgainst,
    testing::Values(
        Resolution{"bare_name", "notes.md", "/home/ann", "/home/ann/notes.md"},
        Resolution{"with_folder", "docs/notes.md", "/home/ann", "/home/ann/docs/notes.md"},
        Resolution{"dot_components_dropped", "./docs/./notes.md", "/home/ann",
                   "/home/ann/docs/notes.md"},
        Resolution{"repeated_slashes", "docs//notes.md", "/home/ann/", "/home/ann/docs/notes.md"},
        Resolution{"parent_kept", "../notes.md", "/home/ann", "/home/ann/../notes.md"},
        Resolution{"in_root", "notes.md", "/", "/notes.md"},
        Resolution{"absolute_unchanged", "/srv/./notes.md", "/home/ann", "/srv/./notes.md"},
        Resolution{"empty_stays_empty", "", "/home/ann", ""},
        Resolution{"lone_dot_is_the_folder", ".", "/home/ann", "/home/ann"},
        Resolution{"trailing_slash_kept", "docs/", "/home/ann", "/home/ann/docs/"},
        Resolution{"spaces_and_quotes_kept", " my \"notes\".md ", "/home/ann",
                   "/home/ann/ my \"notes\".md "},
        Resolution{"unknown_directory", "notes.md", "", "notes.md"},
        Resolution{"relative_directory", "notes.md", "home", "notes.md"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupFile, ResolvesTheChosenElementOnly) {
  std::vector<std::string> arguments{"/usr/bin/penrill", "--verbose", "notes.md", "b.md"};
  EXPECT_EQ(choose_startup_file(arguments, "/home/ann"), "/home/ann/notes.md");
  // The empty element counts as the choice, so "notes.md" behind it is not reached.
  EXPECT_EQ(choose_startup_file(std::vector<std::string>{"penrill", "", "notes.md"}, "/home/ann"),
            "");
  EXPECT_EQ(choose_startup_file(std::vector<std::string>{"penrill", "--"}, "/home/ann"),
            std::nullopt);
}

TEST(WorkingDirectory, ReadsALongFolderName) {
  // Longer than the first buffer, so the reading has to grow it.
  auto base = std::filesystem::temp_directory_path() / "penrill-cwd-test";
  // Two components, because common file systems limit a single name to 255 bytes; together they
  // exceed 400.
  auto deep = base / std::string(200, 'a') / std::string(200, 'b');
  std::filesystem::create_directories(deep);
  // The working folder belongs to the whole process. It is put back before the deep folder is
  // removed and before the check, so later tests do not run in a deleted folder.
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(deep);
  std::string directory = current_folder();
  std::filesystem::current_path(before);
  std::filesystem::remove_all(base);
  EXPECT_EQ(directory, deep.string());
}

TEST(ProcessArguments, ReadsThisProcesssArgumentList) {
  auto arguments = process_arguments();
  ASSERT_FALSE(arguments.empty());
  // Ties the test to the name of its program: the path it is started by must contain "app_tests".
  EXPECT_NE(arguments[0].find("app_tests"), std::string::npos) << arguments[0];
}

}  // namespace
}  // namespace penrill::app::startup
