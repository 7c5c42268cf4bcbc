/*
 * Compares the text that entries_to_json builds from Entry records with whole expected strings, so
 * key order and the absence of spaces count as much as the values. A parameterized body runs a
 * table of awkward names through the escaping rules, and a round trip through nlohmann::json shows
 * that a real parser recovers the same bytes. The last two tests cover names that are not valid
 * UTF-8, first as raw bytes in a record and then as a record already marked as such.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fs_cmds/fs_cmds.hpp"

namespace penrill::fs_cmds {
namespace {

TEST(EntriesToJson, EmptyListIsEmptyArray) { EXPECT_EQ(entries_to_json({}), "[]"); }

TEST(EntriesToJson, WritesTheThreeKeysInOrder) {
  std::vector<Entry> entries{{"docs", "/home/u/docs", true}, {"a.md", "/home/u/a.md", false}};
  EXPECT_EQ(entries_to_json(entries), R"([{"name":"docs","path":"/home/u/docs","is_dir":true},)"
                                      R"({"name":"a.md","path":"/home/u/a.md","is_dir":false}])");
}

struct EscapeCase {
  std::string label;
  std::string name;
  std::string json;  // the JSON string the name must become
};

// GoogleTest finds this by argument-dependent lookup and prints the label of a failing case
// instead of dumping the bytes of the struct.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.label; }

class EntriesToJsonEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EntriesToJsonEscape, EscapesOnlyWhatJsonRequires) {
  const EscapeCase& c = GetParam();
  std::vector<Entry> entries{{c.name, "/d/" + c.name, false}};
  // The path must be escaped like the name. Dropping the first character of c.json removes its
  // opening quote and keeps the closing one, so "a\\b" with its quotes becomes the tail of
  // "/d/a\\b".
  std::string expected =
      "[{\"name\":" + c.json + ",\"path\":\"/d/" + c.json.substr(1) + ",\"is_dir\":false}]";
  EXPECT_EQ(entries_to_json(entries), expected);
}

// The NulByte case passes the length 3 explicitly; built from the bare literal, the string would
// end at the NUL and hold just "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, EntriesToJsonEscape,
    ::testing::Values(EscapeCase{"Quote", "say \"hi\"", R"("say \"hi\"")"},
                      EscapeCase{"Backslash", "a\\b", R"("a\\b")"},
                      EscapeCase{"NamedControls", "a\b\f\n\r\tz", R"("a\b\f\n\r\tz")"},
                      EscapeCase{"OtherControls", std::string("a\x01\x1f", 3),
                                 R"("a\u0001\u001f")"},
                      EscapeCase{"NulByte", std::string("a\0b", 3), R"("a\u0000b")"},
                      EscapeCase{"DeleteAndSlashStayPlain", "a\x7f/b", "\"a\x7f/b\""},
                      EscapeCase{"NonAsciiStaysPlain", "Ωmega \U0001F4DD", "\"Ωmega \U0001F4DD\""}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.label; });

TEST(EntriesToJson, EveryControlCharacterRoundTrips) {
  std::string name;
  // Stops before 0x80, because a lone byte from there on is not valid UTF-8 and would come back
  // replaced. The NUL at the start is appended as a char, so it counts like the rest.
  for (int c = 0; c < 0x80; ++c) name += static_cast<char>(c);
  std::vector<Entry> entries{{name, "/x/" + name, true}};
  auto parsed = nlohmann::json::parse(entries_to_json(entries));
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0]["name"], name);
  EXPECT_EQ(parsed[0]["path"], "/x/" + name);
  EXPECT_EQ(parsed[0]["is_dir"], true);
}

TEST(EntriesToJson, InvalidUtf8InARecordIsReplaced) {
  std::vector<Entry> entries{{"bad\xFF", "/x/bad\xFF", false}};
  EXPECT_EQ(entries_to_json(entries),
            "[{\"name\":\"bad\uFFFD\",\"path\":\"/x/bad\uFFFD\",\"is_dir\":false}]");
}

TEST(EntriesToJson, ANameThatIsNotUtf8IsMarkedAfterTheOtherKeys) {
  // The fourth field is the mark. Its key is written when it is true and left out when false, so
  // plain.md keeps the usual three keys.
  std::vector<Entry> entries{{"caf\uFFFD.md", "/x/caf\uFFFD.md", false, true},
                             {"plain.md", "/x/plain.md", false, false}};
  EXPECT_EQ(entries_to_json(entries),
            "[{\"name\":\"caf\uFFFD.md\",\"path\":\"/x/caf\uFFFD.md\",\"is_dir\":false,"
            "\"invalidName\":true},"
            "{\"name\":\"plain.md\",\"path\":\"/x/plain.md\",\"is_dir\":false}]");
}

}  // namespace
}  // namespace penrill::fs_cmds
