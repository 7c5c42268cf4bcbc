// A later launch's startup-notification id, carried to the running instance
// inside the handed-over arguments.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/forwarding.hpp"

namespace penrill::app::forwarding {
namespace {

using Arguments = std::vector<std::string>;

// Adding and taking the id must be exact inverses: taking returns the id and also removes its
// element from the list it is given.
TEST(StartupId, TravelsWithTheArgumentsAndLeavesThemAsTheyWere) {
  const Arguments launches[] = {
      {"/usr/bin/penrill"},
      {"/usr/bin/penrill", "notes.md"},
      {"/usr/bin/penrill", "--", "-dash.md"},
      {"/usr/bin/penrill", "--automation", "a.md", "b.md"},
  };
  for (const Arguments& launch : launches) {
    Arguments sent = with_startup_id(launch, "gio-launch-1_TIME42");
    // The launches hold 1, 2, 3 and 4 elements, so the size printed on failure tells which one it
    // was.
    EXPECT_EQ(take_startup_id(sent), "gio-launch-1_TIME42") << launch.size();
    EXPECT_EQ(sent, launch);
  }
}

TEST(StartupId, WithoutOneNothingIsAddedOrTaken) {
  Arguments launch{"/usr/bin/penrill", "notes.md"};
  // An empty id stands for no id, both when adding and when taking.
  EXPECT_EQ(with_startup_id(launch, ""), launch);
  Arguments received = launch;
  EXPECT_EQ(take_startup_id(received), "");
  EXPECT_EQ(received, launch);
}

TEST(StartupId, AFileNamedLikeTheMarkerAfterDashDashStaysAFile) {
  // Only the element right after the program's name is read as the id.
  Arguments received{"/usr/bin/penrill", "--", "--startup-id=x.md"};
  EXPECT_EQ(take_startup_id(received), "");
  EXPECT_EQ(received.size(), 3u);
  // With "--" in the place where an id is looked for, the marker-like element is left to the file
  // rule and resolved against the launch's folder.
  EXPECT_EQ(forwarded_file(received, "/home/b"), "/home/b/--startup-id=x.md");
}

// Records calls in place of real windows. Tasks given to spawn are dropped, so nothing that
// depends on them can be tested with it.
class PresentingApp final : public shell::AppHandle {
 public:
  void spawn(std::function<void()>) override {}
  void emit(const std::string& event, const std::string& payload) override {
    emitted.emplace_back(event, payload);
  }
  // Shares the list with present_window under an empty id, so a plain focus would show up as an
  // entry that fails the id check.
  void focus_window(const std::string& label) override { presented.emplace_back(label, ""); }
  void present_window(const std::string& label, const std::string& startup_id) override {
    presented.emplace_back(label, startup_id);
  }

  // Event name, then payload.
  std::vector<std::pair<std::string, std::string>> emitted;
  // Window label, then startup id.
  std::vector<std::pair<std::string, std::string>> presented;
};

TEST(StartupId, TheRunningInstancePresentsItsWindowWithTheIdAndOpensTheFile) {
  PresentingApp app;
  forward_launch(app, with_startup_id({"/usr/bin/penrill", "notes.md"}, "id-7_TIME9"), "/home/b");
  ASSERT_EQ(app.presented.size(), 1u);
  EXPECT_EQ(app.presented[0].first, "main");
  EXPECT_EQ(app.presented[0].second, "id-7_TIME9");
  ASSERT_EQ(app.emitted.size(), 1u);
  // The payload is JSON text, so the path carries its quotes.
  EXPECT_EQ(app.emitted[0].second, R"("/home/b/notes.md")");
}

}  // namespace
}  // namespace penrill::app::forwarding
