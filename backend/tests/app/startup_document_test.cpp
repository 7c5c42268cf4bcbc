// The start-up document handed to the page: what open_file gives for the
// file at the moment it is handed over, read early on a thread of its own.
#include "app/startup_document.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fs_cmds/fs_cmds.hpp"
#include "shell/app_handle.hpp"

namespace penrill::startup {
namespace {

class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/penrill-startup-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The file's modification time set to a fixed second, so that a rewrite is
// told apart even where the file system's clock is coarse.
void set_modified(const std::string& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct NoApp final : shell::AppHandle {
  void spawn(std::function<void()> task) override { task(); }
  void emit(const std::string&, const std::string&) override {}
  void focus_window(const std::string&) override {}
};

// One service, started as the shell starts it, with the reads it tells of.
struct Started {
  explicit Started(std::optional<std::string> path)
      : service(std::move(path), [this](const std::string& read) { told.push_back(read); }) {
    shell::Config config;
    shell::OperationRegistry operations;
    NoApp app;
    shell::ServiceContext context{config, app, operations, [] { return nullptr; }};
    EXPECT_TRUE(service.initialize(context).ok());
  }

  // The body handed over for one request, running the main loop until the
  // answer comes (it waits for the early read when that has not ended).
  std::string answer() {
    std::optional<shell::ResourceBody> got;
    service.answer([&got](shell::ResourceBody body) { got = std::move(body); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!got && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(got.has_value());
    if (!got) return {};
    EXPECT_EQ(got->content_type, "text/plain; charset=utf-8");
    return got->bytes;
  }

  void wait_for_early_read() {
    service.start_reading();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!service.early_read_ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(service.early_read_ended());
  }

  std::vector<std::string> told;
  StartupDocumentService service;
};

TEST(StartupDocumentBody, NamesTheFileOnItsFirstLineThenHoldsTheTextAsRead) {
  EXPECT_EQ(startup_document_body(std::nullopt, std::string("ignored")), "null\n");
  EXPECT_EQ(startup_document_body("/d/notes.md", std::string("# A\r\nb\0c", 8)),
            std::string("{\"path\":\"/d/notes.md\"}\n# A\r\nb\0c", 31));
  EXPECT_EQ(startup_document_body("/d/\"q\".md", Result<std::string>(fail("Cannot open: no"))),
            "{\"path\":\"/d/\\\"q\\\".md\",\"error\":\"Cannot open: no\"}\n");
  // As the command channel shows an error's NUL byte.
  EXPECT_EQ(startup_document_body("/d/a.md", Result<std::string>(fail(std::string("x\0y", 3)))),
            "{\"path\":\"/d/a.md\",\"error\":\"x\xEF\xBF\xBDy\"}\n");
}

// Texts and failures alike: the page gets what open_file gives, and the
// watch hears of each text handed over, as it does of open_file's reads.
TEST(StartupDocument, HandsOverWhatOpenFileGivesForTheFile) {
  Folder folder;
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no such file
  };
  const Case cases[] = {
      {"plain.md", "# Notes\n\nText.\n"},
      {"bom-crlf.md", "\xEF\xBB\xBF# T\r\n\r\nx"},
      {"nul.md", std::string("a\0b\n", 4)},
      {"wide.md", "\xC3\xA9 \xF0\x9D\x84\x9E \xE2\x80\xA8 end"},
      {"empty.md", ""},
      {"invalid.md", "ok \xC3\x28 not"},
      {"missing.md", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string path = folder / c.name;
    if (c.bytes) write(path, *c.bytes);
    Started started(path);
    std::string body = started.answer();
    auto expected_text = fs_cmds::open_file(path);
    EXPECT_EQ(body, startup_document_body(path, expected_text)) << c.name;
    if (expected_text) {
      EXPECT_EQ(body.substr(body.find('\n') + 1), *c.bytes) << c.name;
      EXPECT_EQ(started.told, std::vector<std::string>{path}) << c.name;
    } else {
      EXPECT_TRUE(started.told.empty()) << c.name;
    }
  }
  // A folder is no document: the same refusal as open_file's.
  std::string folder_path = folder / "sub";
  std::filesystem::create_directory(folder_path);
  Started on_folder(folder_path);
  EXPECT_EQ(on_folder.answer(),
            startup_document_body(folder_path, fs_cmds::open_file(folder_path)));
}

TEST(StartupDocument, AFileChangedAfterTheEarlyReadIsReadAgain) {
  Folder folder;
  std::string path = folder / "notes.md";
  write(path, "first text\n");
  set_modified(path, 1000000000);
  Started started(path);
  started.wait_for_early_read();
  write(path, "other text\n");  // the same size
  set_modified(path, 1000000500);
  EXPECT_EQ(started.answer(), startup_document_body(path, std::string("other text\n")));
  EXPECT_EQ(started.told, std::vector<std::string>{path});
}

// A reloaded page asks again: it gets the file as it is then.
TEST(StartupDocument, ALaterRequestReadsTheFileAnew) {
  Folder folder;
  std::string path = folder / "notes.md";
  write(path, "first\n");
  Started started(path);
  EXPECT_EQ(started.answer(), startup_document_body(path, std::string("first\n")));
  write(path, "second, longer\n");
  EXPECT_EQ(started.answer(), startup_document_body(path, std::string("second, longer\n")));
  EXPECT_EQ(started.told, (std::vector<std::string>{path, path}));
}

TEST(StartupDocument, WithoutAFileThePageIsToldThereIsNone) {
  for (std::optional<std::string> path :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    Started started(path);
    EXPECT_EQ(started.answer(), "null\n");
    EXPECT_TRUE(started.told.empty());
  }
}

}  // namespace
}  // namespace penrill::startup
