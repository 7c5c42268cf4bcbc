/*
 * Checks how read_string_args turns a JSON object into strings, and the exact text it gives when a
 * key is absent or holds something other than a string. Valid input must come back in the order of
 * the key list, while the first bad key ends the reading with an error that names the key and the
 * command.
 */
#include "app/arguments.hpp"

#include <gtest/gtest.h>

#include <array>

namespace penrill::app::commands {
namespace {

using nlohmann::json;

// The order matters: values come back as path then content, and a bad path is reported before
// content is looked at.
constexpr std::array<std::string_view, 2> kKeys{"path", "content"};

struct WrongTypeCase {
  const char* name;
  json value;
  // The part of the message between "invalid type: " and ", expected a string"; numbers and
  // booleans include their value in backticks, the others just their kind.
  const char* found;
};

class WrongType : public testing::TestWithParam<WrongTypeCase> {};

TEST_P(WrongType, NamesTheKindFoundAndTheStringExpected) {
  // The path is valid, so reading gets as far as the wrong content.
  json args = {{"path", "/tmp/a.md"}, {"content", GetParam().value}};
  auto result = read_string_args(args, "save_file", kKeys);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            std::string("invalid args `content` for command `save_file`: invalid type: ") +
                GetParam().found + ", expected a string");
}

INSTANTIATE_TEST_SUITE_P(Kinds, WrongType,
                         testing::Values(WrongTypeCase{"null", nullptr, "null"},
                                         WrongTypeCase{"integer", 5, "integer `5`"},
                                         WrongTypeCase{"negative", -3, "integer `-3`"},
                                         WrongTypeCase{"float", 1.5, "floating point `1.5`"},
                                         WrongTypeCase{"boolean", true, "boolean `true`"},
                                         WrongTypeCase{"array", json::array({"a"}), "sequence"},
                                         WrongTypeCase{"object", json::object({{"a", 1}}), "map"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadStringArgs, ReadsValuesInKeyOrderWhateverTheObjectOrder) {
  // The unlisted key extra is ignored, even though its value is no string.
  json args = json::parse(R"({"content": "text", "extra": 1, "path": "/p"})");
  auto result = read_string_args(args, "save_file", kKeys);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), (std::vector<std::string>{"/p", "text"}));
}

TEST(ReadStringArgs, MissingKeyIsNamedAndLaterKeysAreNotExamined) {
  // `content` is also wrong, but `path` is read first and stops the reading.
  json args = {{"content", nullptr}};
  auto result = read_string_args(args, "save_file", kKeys);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(
      result.error(),
      "invalid args `path` for command `save_file`: command save_file missing required key path");
}

TEST(ReadStringArgs, KeysMatchCaseSensitively) {
  json args = {{"Path", "/p"}, {"content", ""}};
  auto result = read_string_args(args, "save_file", kKeys);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("missing required key path"), std::string::npos);
}

TEST(ReadStringArgs, NonObjectArgumentsCountAsEmpty) {
  // The span is cut to its first key, so path alone is required.
  auto result = read_string_args(json::array(), "list_dir", std::span(kKeys).first(1));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(
      result.error(),
      "invalid args `path` for command `list_dir`: command list_dir missing required key path");
}

}  // namespace
}  // namespace penrill::app::commands
