#include "watch/folder_watch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace penrill::watch {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/penrill-folders-XXXXXX";
    root_ = ::mkdtemp(name);
  }
  ~TempFolder() { fs::remove_all(root_); }
  const std::string& path() const { return root_; }
  std::string operator/(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs the main context for `span`, so that every event due is delivered.
void run_for(milliseconds span) {
  auto until = Clock::now() + span;
  while (Clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
}

struct Notices {
  std::vector<std::string> folders;
  std::vector<Clock::time_point> times;
  FolderWatch::Notify notify() {
    return [this](const std::string& folder) {
      folders.push_back(folder);
      times.push_back(Clock::now());
    };
  }
};

constexpr unsigned kPeriod = 250;
// Long enough for the monitor's events and one period to pass.
constexpr milliseconds kSettle(kPeriod + 400);

// Each outside change to a watched folder, and the notices it gives: the
// watched folder is told once when its listing changes, never for a change
// to an entry's content, and the folder beside it is not told.
TEST(FolderWatch, ToldOncePerListingChangeOfTheWatchedFolderOnly) {
  struct Case {
    const char* name;
    std::function<void(const TempFolder& inside, const TempFolder& outside)> prepare;
    std::function<void(const TempFolder& inside, const TempFolder& outside)> act;
    size_t inside_notices;
    size_t outside_notices;
  };
  auto nothing = [](const TempFolder&, const TempFolder&) {};
  std::vector<Case> cases = {
      {"create", nothing, [](auto& in, auto&) { write_text(in / "new.md", "# new"); }, 1, 0},
      {"create folder", nothing, [](auto& in, auto&) { fs::create_directory(in / "sub"); }, 1, 0},
      {"delete", [](auto& in, auto&) { write_text(in / "old.md", "x"); },
       [](auto& in, auto&) { fs::remove(in / "old.md"); }, 1, 0},
      {"rename within", [](auto& in, auto&) { write_text(in / "a.md", "x"); },
       [](auto& in, auto&) { fs::rename(in / "a.md", in / "b.md"); }, 1, 0},
      {"rename in", [](auto&, auto& out) { write_text(out / "a.md", "x"); },
       [](auto& in, auto& out) { fs::rename(out / "a.md", in / "a.md"); }, 1, 1},
      {"rename out", [](auto& in, auto&) { write_text(in / "a.md", "x"); },
       [](auto& in, auto& out) { fs::rename(in / "a.md", out / "a.md"); }, 1, 1},
      {"content change", [](auto& in, auto&) { write_text(in / "a.md", "x"); },
       [](auto& in, auto&) {
         std::ofstream(in / "a.md", std::ios::app) << "more";
         fs::permissions(in / "a.md", fs::perms::owner_exec, fs::perm_options::add);
       },
       0, 0},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    TempFolder inside;
    TempFolder outside;
    item.prepare(inside, outside);
    Notices notices;
    FolderWatch watch(notices.notify(), kPeriod);
    EXPECT_TRUE(watch.watch_only({inside.path(), outside.path()}).empty());
    run_for(milliseconds(50));
    item.act(inside, outside);
    run_for(kSettle);
    size_t in = std::count(notices.folders.begin(), notices.folders.end(), inside.path());
    size_t out = std::count(notices.folders.begin(), notices.folders.end(), outside.path());
    EXPECT_EQ(in, item.inside_notices);
    EXPECT_EQ(out, item.outside_notices);
  }
}

// A burst of creates delivered together is one notice.
TEST(FolderWatch, BurstOfCreatesIsOneNotice) {
  TempFolder folder;
  Notices notices;
  FolderWatch watch(notices.notify(), kPeriod);
  watch.watch_only({folder.path()});
  run_for(milliseconds(50));
  for (int i = 0; i < 1000; ++i) write_text(folder / ("f" + std::to_string(i) + ".md"), "x");
  run_for(kSettle);
  EXPECT_EQ(notices.folders, std::vector<std::string>{folder.path()});
}

// A folder written into every few milliseconds for a second is told of at
// most once per period, and still told while it keeps changing.
TEST(FolderWatch, ChurningFolderIsToldAtMostOncePerPeriod) {
  TempFolder folder;
  Notices notices;
  FolderWatch watch(notices.notify(), kPeriod);
  watch.watch_only({folder.path()});
  run_for(milliseconds(50));
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      write_text(folder / ("f" + std::to_string(i % 50) + ".md"), "x");
      fs::remove(folder / ("f" + std::to_string((i + 25) % 50) + ".md"));
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  run_for(milliseconds(1200));
  stop = true;
  writer.join();
  ASSERT_GE(notices.times.size(), 2u);
  for (size_t i = 1; i < notices.times.size(); ++i) {
    EXPECT_GE(notices.times[i] - notices.times[i - 1], milliseconds(kPeriod - 5)) << i;
  }
}

// Folders dropped from the set are no longer told of, nor is a notice that
// was pending for them; those kept stay watched without a second monitor.
TEST(FolderWatch, DroppedFoldersAreNotTold) {
  TempFolder kept;
  TempFolder dropped;
  Notices notices;
  FolderWatch watch(notices.notify(), kPeriod);
  watch.watch_only({kept.path(), dropped.path()});
  run_for(milliseconds(50));
  write_text(dropped / "pending.md", "x");
  run_for(milliseconds(50));
  watch.watch_only({kept.path()});
  EXPECT_EQ(watch.watched_count(), 1u);
  write_text(dropped / "later.md", "x");
  write_text(kept / "new.md", "x");
  run_for(kSettle);
  EXPECT_EQ(notices.folders, std::vector<std::string>{kept.path()});
}

TEST(FolderWatch, MissingFolderIsAnsweredAsNotWatched) {
  TempFolder folder;
  Notices notices;
  FolderWatch watch(notices.notify(), kPeriod);
  std::string missing = folder / "gone";
  EXPECT_EQ(watch.watch_only({missing, folder.path()}), std::vector<std::string>{missing});
  EXPECT_EQ(watch.watched_count(), 1u);
}

}  // namespace
}  // namespace penrill::watch
