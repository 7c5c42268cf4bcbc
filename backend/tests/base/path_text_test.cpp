/*
 * Tables fix how a path's text splits into its last component and the folder before it. Repeated
 * slashes and a trailing "." do not count as components.
 */
#include "base/path_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace penrill {
namespace {

struct ParentCase {
  const char* path;
  std::optional<std::string> parent;
};

// One rule for the file commands and the shell's path.dirname alike.
TEST(ParentFolder, DropsTheLastComponentLexically) {
  // "/a/b/." is read as "/a/b", which gives "/a". A bare name has the empty string as its folder,
  // while nullopt means there is nothing to drop.
  const ParentCase cases[] = {
      {"/home/user/notes/plan.md", "/home/user/notes"},
      {"/home/user/notes/", "/home/user"},
      {"/plan.md", "/"},
      {"/a/.", "/"},
      {"/a/./", "/"},
      {"/a/b/", "/a"},
      {"/a/b/.", "/a"},
      {"/a/./b", "/a"},
      {"//a", "/"},
      {"a//b", "a"},
      {"a/b//", "a"},
      {"docs/notes.md", "docs"},
      {"notes.md", ""},
      {"a", ""},
      {"a/", ""},
      {"./a", "."},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"/.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
}

struct NameCase {
  const char* path;
  std::optional<std::string> name;
};

TEST(FileNameOf, TakesTheLastRealComponent) {
  // A closing "." falls back to the component before it, but ".." does not: "/a/.." has no name.
  const NameCase cases[] = {
      {"/a/b.md", "b.md"}, {"/a/b/", "b"},     {"/a/b/.", "b"},     {"a", "a"},
      {"/", std::nullopt}, {"", std::nullopt}, {".", std::nullopt}, {"/a/..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_of(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace penrill
