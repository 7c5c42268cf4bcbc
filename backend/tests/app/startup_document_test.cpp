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

#include "app/startup_file.hpp"
#include "base/json_text.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "shell/app_handle.hpp"
#include "watch/fingerprint.hpp"

namespace penrill::app::startup {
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
      : service(std::move(path), [this](const std::string& read, uint64_t hash) {
          told.push_back(read);
          hashes.push_back(hash);
        }) {
    shell::Config config;
    shell::OperationRegistry operations;
    NoApp app;
    shell::ServiceContext context{config, app, operations, [] { return nullptr; }};
    EXPECT_TRUE(service.initialize(context).ok());
  }

  // The body handed over for one request, running the main loop until the
  // answer comes (it waits for the early read when that has not ended).
  std::string answer() {
    return answer_with([this](shell::ResourceReply reply) { service.answer(std::move(reply)); });
  }

  std::string answer_rest() {
    return answer_with(
        [this](shell::ResourceReply reply) { service.answer_rest(std::move(reply)); });
  }

  std::string answer_with(const std::function<void(shell::ResourceReply)>& ask) {
    std::optional<shell::ResourceBody> got;
    ask([&got](shell::ResourceBody body) { got = std::move(body); });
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
  std::vector<uint64_t> hashes;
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
      EXPECT_EQ(started.hashes, std::vector<uint64_t>{watch::content_hash(*c.bytes)}) << c.name;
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
  EXPECT_EQ(started.hashes, std::vector<uint64_t>{watch::content_hash("other text\n")})
      << "the hash of the text handed over, not of the one read early";
}

// A start-up file whose name is not UTF-8, named by itself or through a
// working directory that is not: the page gets the refusal, never a text
// under a shown path it would later save to.
TEST(StartupDocument, ANameThatIsNotUtf8IsRefusedWithTheReason) {
  Folder folder;
  write(folder / "caf\xE9.md", "latin-1 name\n");
  write(folder / "caf\uFFFD.md", "the neighbour\n");
  std::filesystem::create_directory(folder / "d\xE9");
  write(folder / "d\xE9/notes.md", "inside\n");
  std::filesystem::create_directory(folder / "d\uFFFD");
  write(folder / "d\uFFFD/notes.md", "other notes\n");
  struct Case {
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {folder / "caf\xE9.md", folder / "caf\uFFFD.md"},
      {choose_startup_file(std::vector<std::string>{"penrill", "notes.md"}, folder / "d\xE9")
           .value(),
       folder / "d\uFFFD/notes.md"},
  };
  for (const Case& c : cases) {
    Started started(c.path);
    EXPECT_EQ(started.answer(),
              "{\"path\":" + json_string(c.shown) + ",\"error\":" +
                  json_string("penrill cannot open " + c.shown + ": its name is not valid UTF-8") +
                  "}\n")
        << c.shown;
    EXPECT_TRUE(started.told.empty());
  }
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

// Lines of `count` bytes each (the line end included), numbered so that a
// part out of place shows.
std::string lines(size_t count, size_t length, const std::string& end = "\n") {
  std::string text;
  for (size_t i = 0; text.size() + length <= count; ++i) {
    std::string line = "line " + std::to_string(i) + " \xC3\xA9";
    line.resize(length - end.size(), 'x');
    text += line + end;
  }
  return text;
}

TEST(StartupDocumentParts, ALongTextIsCutAfterTheLastLineEndOfItsFirstPart) {
  std::string long_text = lines(300 * 1024, 100);
  size_t cut = first_part_end(long_text);
  EXPECT_EQ(cut, kFirstPartBytes / 100 * 100);  // whole lines of 100 bytes
  EXPECT_EQ(long_text[cut - 1], '\n');

  std::string crlf = lines(300 * 1024, 64, "\r\n");
  EXPECT_EQ(first_part_end(crlf), kFirstPartBytes);  // a CR LF stays whole
  EXPECT_EQ(crlf.substr(kFirstPartBytes - 2, 2), "\r\n");

  struct Whole {
    const char* why;
    std::string text;
  };
  const Whole wholes[] = {
      {"short", lines(kPartedFrom - 1, 100)},
      {"empty", ""},
      {"one long line at the start",
       std::string(kFirstPartBytes, 'a') + "\n" + lines(kPartedFrom, 80)},
      {"a link definition far on", lines(300 * 1024, 100) + "[a]: /x\n"},
      {"a definition mark in the first part", "see [b]: no\n" + lines(300 * 1024, 100)},
  };
  for (const Whole& whole : wholes)
    EXPECT_EQ(first_part_end(whole.text), whole.text.size()) << whole.why;
}

TEST(StartupDocumentParts, TheBodySaysThereIsARestAndHoldsOnlyTheFirstPart) {
  std::string text = lines(300 * 1024, 100);
  std::string body = startup_document_body("/d/long.md", text, true);
  EXPECT_EQ(body,
            "{\"path\":\"/d/long.md\",\"rest\":true}\n" + text.substr(0, first_part_end(text)));
  EXPECT_EQ(startup_rest_body("/d/long.md", text.substr(5)),
            "{\"path\":\"/d/long.md\"}\n" + text.substr(5));
  EXPECT_EQ(startup_rest_body("/d/long.md", std::nullopt), "null\n");
  EXPECT_EQ(startup_rest_body(std::nullopt, std::string("x")), "null\n");
}

// Both parts come from one read: a file rewritten between the two requests
// does not mix into the text; the rest is handed over once, and a short
// file leaves none.
TEST(StartupDocument, ALongFileGoesInTwoPartsFromOneRead) {
  Folder folder;
  std::string path = folder / "long.md";
  std::string text = lines(1024 * 1024, 90);
  write(path, text);
  Started started(path);
  std::string first = started.answer();
  std::string line = "{\"path\":" + json_string(path) + ",\"rest\":true}\n";
  ASSERT_EQ(first.substr(0, line.size()), line);
  std::string head = first.substr(line.size());
  EXPECT_EQ(head.size(), first_part_end(text));
  write(path, lines(1024 * 1024, 70));

  std::string rest = started.answer_rest();
  std::string rest_line = "{\"path\":" + json_string(path) + "}\n";
  ASSERT_EQ(rest.substr(0, rest_line.size()), rest_line);
  EXPECT_EQ(head + rest.substr(rest_line.size()), text);
  EXPECT_EQ(started.answer_rest(), "null\n");
  EXPECT_EQ(started.told, std::vector<std::string>{path});
  EXPECT_EQ(started.hashes, std::vector<uint64_t>{watch::content_hash(text)}) << "the whole text's";

  std::string short_path = folder / "short.md";
  write(short_path, "# Short\n");
  Started short_file(short_path);
  EXPECT_EQ(short_file.answer(), startup_document_body(short_path, std::string("# Short\n")));
  EXPECT_EQ(short_file.answer_rest(), "null\n");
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
}  // namespace penrill::app::startup
