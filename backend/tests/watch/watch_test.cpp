#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "app/command_table.hpp"
#include "watch/document_watch.hpp"
#include "watch/watch_service.hpp"

namespace penrill::watch {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/penrill-watch-XXXXXX";
    root_ = ::mkdtemp(name);
  }
  ~Folder() { fs::remove_all(root_); }
  std::string operator/(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Another program replacing the file the way many editors save: a new file
// renamed over the old one.
void replace_by_rename(const std::string& path, const std::string& text) {
  write_text(path + ".tmp~", text);
  fs::rename(path + ".tmp~", path);
}

// Runs the main context until `done` holds or the time is up.
template <typename Done>
bool run_until(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs the main context long enough for any event to have been told.
void settle() {
  run_until([] { return false; }, std::chrono::milliseconds(600));
}

struct Told {
  std::string path;
  DiskState state;
};

class WatchTest : public ::testing::Test {
 protected:
  WatchTest()
      : watch(
            [this](const std::string& path, DiskState state) {
              told.push_back({path, state});
            },
            20) {}

  void open(const std::string& path, const std::string& text) {
    write_text(path, text);
    watch.observe_read(path);
    watch.follow(path, std::nullopt);
    settle();
    told.clear();
  }

  Folder folder;
  std::vector<Told> told;
  DocumentWatch watch;
};

struct OutsideCase {
  const char* name;
  void (*act)(const std::string& path);
  std::optional<DiskState> expected;  // none: nothing is told
};

TEST_F(WatchTest, OutsideActionsAreToldOnceAndOwnOnesAreNot) {
  const OutsideCase cases[] = {
      {"rewritten in place", [](const std::string& p) { write_text(p, "new text\n"); },
       DiskState::changed},
      {"replaced by rename", [](const std::string& p) { replace_by_rename(p, "renamed in\n"); },
       DiskState::changed},
      {"deleted", [](const std::string& p) { fs::remove(p); }, DiskState::missing},
      {"moved away", [](const std::string& p) { fs::rename(p, p + ".moved"); }, DiskState::missing},
      {"touched",
       [](const std::string& p) {
         fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::hours(1));
       },
       std::nullopt},
      {"rewritten with the same text",
       [](const std::string& p) { replace_by_rename(p, "# Notes\n\nfirst\n"); }, std::nullopt},
      {"a neighbour changed", [](const std::string& p) { write_text(p + ".other", "x"); },
       std::nullopt},
  };
  int index = 0;
  for (const auto& c : cases) {
    std::string path = folder / ("doc" + std::to_string(index++) + ".md");
    open(path, "# Notes\n\nfirst\n");
    c.act(path);
    if (c.expected) {
      ASSERT_TRUE(run_until([this] { return !told.empty(); })) << c.name;
      settle();
      ASSERT_EQ(told.size(), 1u) << c.name << ": told once";
      EXPECT_EQ(told[0].path, path) << c.name;
      EXPECT_EQ(told[0].state, *c.expected) << c.name;
      EXPECT_EQ(watch.check(path).state, *c.expected) << c.name;
    } else {
      settle();
      EXPECT_TRUE(told.empty()) << c.name;
      EXPECT_EQ(watch.check(path).state, DiskState::same) << c.name;
    }
  }
}

// From `delay` on until stopped, opens the named pipe at `path` for writing
// again and again: each reader waiting in open() for a writer is let go, so
// that a watch that waits fails the test instead of holding it.
class PipeRescue {
 public:
  PipeRescue(std::string path, std::chrono::milliseconds delay)
      : thread_([this, path = std::move(path), delay] {
          auto start = Clock::now() + delay;
          while (!stopped_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (Clock::now() < start) continue;
            // Succeeds only while a reader waits.
            int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
              rescued_ = true;
              ::close(fd);
            }
          }
        }) {}
  ~PipeRescue() { stop(); }

  // Whether a reader had to be let go.
  bool stop() {
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
    return rescued_;
  }

 private:
  std::atomic<bool> stopped_{false};
  std::atomic<bool> rescued_{false};
  std::thread thread_;
};

TEST_F(WatchTest, ASymbolicLinkIsFollowedAtTheFileItLeadsTo) {
  // The file lives in another folder, which the link's folder never hears of.
  const OutsideCase cases[] = {
      {"target rewritten in place", [](const std::string& p) { write_text(p, "new text\n"); },
       DiskState::changed},
      {"target replaced by rename",
       [](const std::string& p) { replace_by_rename(p, "renamed in\n"); }, DiskState::changed},
      {"target deleted", [](const std::string& p) { fs::remove(p); }, DiskState::missing},
  };
  fs::create_directory(folder / "elsewhere");
  int index = 0;
  for (const auto& c : cases) {
    std::string target = folder / ("elsewhere/doc" + std::to_string(index) + ".md");
    std::string link = folder / ("link" + std::to_string(index++) + ".md");
    write_text(target, "# Notes\n\nfirst\n");
    fs::create_symlink(target, link);
    watch.observe_read(link);
    watch.follow(link, std::nullopt);
    settle();
    told.clear();
    c.act(target);
    ASSERT_TRUE(run_until([this] { return !told.empty(); })) << c.name << ": not told";
    settle();
    ASSERT_EQ(told.size(), 1u) << c.name << ": told once";
    EXPECT_EQ(told[0].path, link) << c.name;
    EXPECT_EQ(told[0].state, *c.expected) << c.name;
  }
}

TEST_F(WatchTest, APipeInTheDocumentsPlaceIsToldWithoutWaitingOnIt) {
  std::string path = folder / "doc.md";
  open(path, "# Notes\n");
  std::string fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::rename(fifo, path);
  PipeRescue rescue(path, std::chrono::milliseconds(3000));
  bool told_in_time = run_until([this] { return !told.empty(); });
  Assessment found = watch.check(path);
  EXPECT_FALSE(rescue.stop()) << "the watch waited for a writer";
  ASSERT_TRUE(told_in_time);
  EXPECT_EQ(told[0].state, DiskState::changed);
  EXPECT_EQ(found.state, DiskState::changed);
}

TEST_F(WatchTest, OwnWritesAndMovesDoNotCount) {
  std::string path = folder / "mine.md";
  open(path, "before\n");
  write_text(path, "saved by us\n");
  watch.observe_write(path, "saved by us\n");
  settle();
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(watch.check(path).state, DiskState::same);

  // A write that did not land (the text on disk is not what was asked) does
  // not become the baseline.
  write_text(path, "someone else's\n");
  watch.observe_write(path, "what we meant to write\n");
  EXPECT_EQ(watch.check(path).state, DiskState::changed);
  watch.observe_write(path, "someone else's\n");

  // Renaming the document's folder through the program is no deletion.
  fs::create_directory(folder / "sub");
  std::string inner = folder / "sub/inner.md";
  open(inner, "inside\n");
  fs::rename(folder / "sub", folder / "renamed");
  watch.observe_removal(folder / "sub");
  settle();
  EXPECT_TRUE(told.empty());
  watch.follow(folder / "renamed/inner.md", std::nullopt);
  settle();
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(watch.check(folder / "renamed/inner.md").state, DiskState::same);
}

TEST_F(WatchTest, AChangeBetweenReadingAndFollowingIsTold) {
  std::string path = folder / "slow.md";
  write_text(path, "as read\n");
  watch.observe_read(path);
  write_text(path, "changed while the editor loaded\n");
  watch.follow(path, std::nullopt);
  ASSERT_TRUE(run_until([this] { return !told.empty(); }));
  EXPECT_EQ(told[0].state, DiskState::changed);
}

// A read whose text was hashed by the reader sets the same baseline as one
// the watch hashes itself, without reading the file again.
TEST_F(WatchTest, AReadWithItsHashSetsTheBaselineOfThatText) {
  std::string path = folder / "hashed.md";
  write_text(path, "as read\n");
  watch.observe_read(path);
  watch.follow(path, std::nullopt);
  std::optional<std::string> own = watch.baseline_token(path);
  ASSERT_TRUE(own.has_value());
  watch.follow("", std::nullopt);

  watch.observe_read(path, content_hash("as read\n"));
  watch.follow(path, std::nullopt);
  EXPECT_EQ(watch.baseline_token(path), own);
  EXPECT_EQ(watch.check(path).state, DiskState::same);
  watch.follow("", std::nullopt);

  // The hash given is the one kept (the file's status says it is as read).
  watch.observe_read(path, content_hash("another text read\n"));
  watch.follow(path, std::nullopt);
  EXPECT_NE(watch.baseline_token(path), own);
}

TEST_F(WatchTest, ARestoredBaselineRemembersTheOldFile) {
  std::string path = folder / "restored.md";
  open(path, "original\n");
  std::string token = *watch.baseline_token(path);
  watch.follow("", std::nullopt);
  EXPECT_EQ(watch.check(path).state, DiskState::same) << "nothing followed";
  write_text(path, "changed after the crash\n");

  watch.follow(path, token);
  EXPECT_EQ(watch.check(path).state, DiskState::changed);
  // The version names the content: asking again about the same text is
  // avoidable, a newer text is not.
  auto first = watch.check(path).version;
  write_text(path, "changed after the crash\n");
  EXPECT_EQ(watch.check(path).version, first);
  write_text(path, "and again\n");
  EXPECT_NE(watch.check(path).version, first);

  EXPECT_FALSE(from_token("f1:1:2"));
  EXPECT_FALSE(from_token("garbage"));
  auto missing = from_token(to_token(Fingerprint{}));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->exists);
}

// The service as the page reaches it: its operations, its event, and the
// dispatcher that tells it about the real commands' reads and writes.
class NoWindow final : public shell::AppHandle {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void emit(const std::string& event, const std::string& payload) override {
    events.push_back(event + " " + payload);
  }
  void focus_window(const std::string&) override {}
  std::vector<std::string> events;
};

std::string call_operation(shell::OperationRegistry& operations, const std::string& name,
                           nlohmann::json args) {
  std::string body;
  const shell::Operation* operation = operations.find(name);
  EXPECT_TRUE(operation) << name;
  (*operation)(args, shell::Responder([&body](shell::Reply reply) { body = reply.body; }));
  return body;
}

void call_command(shell::Dispatcher& dispatcher, shell::AppHandle& app, const std::string& name,
                  nlohmann::json args) {
  shell::Invocation call{name, std::move(args), shell::Responder([](shell::Reply) {})};
  ASSERT_TRUE(dispatcher(call, app));
}

TEST(WatchService, SavesThroughTheCommandsAreOwnAndOthersAreTold) {
  Folder folder;
  std::string path = folder / "page.md";
  write_text(path, "on disk\n");

  shell::Config config;
  NoWindow app;
  shell::OperationRegistry operations;
  shell::ServiceContext context{config, app, operations, [] { return nullptr; }};
  WatchService service;
  ASSERT_TRUE(service.initialize(context));
  shell::Dispatcher dispatcher = WatchService::observing(service, app::commands::dispatch);

  call_command(dispatcher, app, "open_file", {{"path", path}});
  auto token = nlohmann::json::parse(call_operation(operations, "watch.follow", {{"path", path}}));
  EXPECT_TRUE(token.is_string());
  settle();

  call_command(dispatcher, app, "save_file", {{"path", path}, {"content", "our save\n"}});
  settle();
  EXPECT_TRUE(app.events.empty());
  EXPECT_EQ(
      nlohmann::json::parse(call_operation(operations, "watch.check", {{"path", path}}))["state"],
      "same");

  write_text(path, "their save\n");
  ASSERT_TRUE(run_until([&app] { return !app.events.empty(); }));
  EXPECT_EQ(app.events[0],
            "file-changed " + nlohmann::json({{"path", path}, {"change", "changed"}}).dump());
  EXPECT_EQ(
      nlohmann::json::parse(call_operation(operations, "watch.check", {{"path", path}}))["state"],
      "changed");

  // Reading it again (a reload) makes it the document's state.
  call_command(dispatcher, app, "open_file", {{"path", path}});
  EXPECT_EQ(
      nlohmann::json::parse(call_operation(operations, "watch.check", {{"path", path}}))["state"],
      "same");

  // Renaming it through the commands is not a deletion from outside.
  app.events.clear();
  call_command(dispatcher, app, "rename_path", {{"from", path}, {"newName", "renamed.md"}});
  settle();
  EXPECT_TRUE(app.events.empty());
  EXPECT_TRUE(fs::exists(folder / "renamed.md"));
}

// The baseline is the text the page got, not a second read: another
// program's change that lands between open_file's read and the watch's look
// makes Save ask.
TEST(WatchService, AChangeRightAfterOpenFileReadIsNotTheBaseline) {
  Folder folder;
  std::string path = folder / "page.md";
  write_text(path, "as the page got it\n");

  shell::Config config;
  NoWindow app;
  shell::OperationRegistry operations;
  shell::ServiceContext context{config, app, operations, [] { return nullptr; }};
  WatchService service;
  ASSERT_TRUE(service.initialize(context));
  // The commands, with another program writing the file as soon as the read
  // is done, before the answer goes out.
  shell::Dispatcher slow_commands = [&path](shell::Invocation& call, shell::AppHandle& app) {
    auto answer = std::make_shared<shell::Responder>(std::move(call.responder));
    call.responder = shell::Responder([&path, answer](shell::Reply reply) {
      write_text(path, "slipped in by another program\n");
      if (reply.ok) {
        answer->succeed(std::move(reply.body));
      } else {
        answer->fail(std::move(reply.body));
      }
    });
    return app::commands::dispatch(call, app);
  };
  shell::Dispatcher dispatcher = WatchService::observing(service, slow_commands);

  call_command(dispatcher, app, "open_file", {{"path", path}});
  call_operation(operations, "watch.follow", {{"path", path}});
  EXPECT_EQ(
      nlohmann::json::parse(call_operation(operations, "watch.check", {{"path", path}}))["state"],
      "changed");
}

}  // namespace
}  // namespace penrill::watch
