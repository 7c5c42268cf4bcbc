#include "app/startup_file.hpp"

#include <gtest/gtest.h>

namespace penrill::startup {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> arguments;  // without the program path
  std::optional<std::string> chosen;
};

class FileArgument : public testing::TestWithParam<Case> {};

TEST_P(FileArgument, ChoosesTheFirstNonOption) {
  std::vector<std::string> arguments{"/usr/bin/penrill"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  EXPECT_EQ(choose_file_argument(arguments), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, FileArgument,
    testing::Values(Case{"single", {"notes.md"}, "notes.md"},
                    Case{"after_option", {"--verbose", "notes.md"}, "notes.md"},
                    Case{"dash_file_is_an_option", {"-x.md", "notes.md"}, "notes.md"},
                    Case{"first_of_two", {"a.md", "b.md"}, "a.md"},
                    Case{"lone_dash", {"-"}, std::nullopt},
                    Case{"double_dash", {"--"}, std::nullopt},
                    Case{"empty_qualifies", {"", "notes.md"}, ""}, Case{"none", {}, std::nullopt},
                    Case{"kept_unchanged", {" my notes.md "}, " my notes.md "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileArgument, ProgramPathAloneOrNothingGivesNone) {
  EXPECT_EQ(choose_file_argument(std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(choose_file_argument(std::vector<std::string>{"notes.md"}), std::nullopt);
}

TEST(ProcessArguments, ReadsThisProcesssArgumentList) {
  auto arguments = process_arguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("app_tests"), std::string::npos) << arguments[0];
}

}  // namespace
}  // namespace penrill::startup
