/*
 * Sends named commands through dispatch and checks whether the name was handled and what reply
 * came back. Most tests go through call, whose shell runs a spawned task at once, so even a
 * command that answers from a task has replied when dispatch returns. QueuingShell holds tasks
 * back instead, which shows which commands leave their work to a task. Tests that touch files use
 * a folder with the process id in its name and remove it at the end.
 */
#include "app/command_table.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "base/json_text.hpp"

namespace penrill::app::commands {
namespace {

class NoShell final : public shell::AppHandle {
 public:
  // Running the task inside spawn makes its answer visible as soon as dispatch returns, with no
  // waiting.
  void spawn(std::function<void()> task) override { task(); }
  void emit(const std::string&, const std::string&) override {}
  void focus_window(const std::string&) override {}
};

// An empty reply means that nothing had been answered when the outcome was copied, which differs
// from a reply with ok false.
struct Outcome {
  bool handled = false;
  std::optional<shell::Reply> reply;
};

// The outcome right after dispatching, before the invocation (and with it an
// unanswered responder) is dropped.
Outcome call(const std::string& name, nlohmann::json args) {
  // Declared before the invocation because the responder's callback writes into it by reference,
  // possibly as late as the invocation's destruction.
  Outcome outcome;
  NoShell app;
  shell::Invocation invocation{name, std::move(args),
                               shell::Responder([&](shell::Reply r) { outcome.reply = r; })};
  outcome.handled = dispatch(invocation, app);
  // Copied before the fail call below, which would fill in the reply of a still unanswered
  // responder and make an unknown name look rejected.
  Outcome seen = outcome;
  invocation.responder.fail("dropped by the test");
  return seen;
}

TEST(Dispatch, UnknownAndWrongCaseNamesAreNotHandled) {
  // Names must match exactly: a capital letter, a trailing space or an empty name finds no
  // command, and dispatch leaves the responder unanswered.
  for (const char* name : {"nope", "List_Dir", "list_dir ", ""}) {
    auto outcome = call(name, nlohmann::json::object());
    EXPECT_FALSE(outcome.handled) << name;
    EXPECT_FALSE(outcome.reply) << name;
  }
}

TEST(Dispatch, ArgumentErrorRejectsWithoutRunningTheCommand) {
  auto dir =
      std::filesystem::temp_directory_path() / ("penrill-dispatch-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto target = (dir / "never.md").string();

  // The path is usable, so a save that ran in spite of the null content would leave a file there
  // for the check below to find.
  auto outcome = call("save_file", {{"path", target}, {"content", nullptr}});
  ASSERT_TRUE(outcome.handled);
  ASSERT_TRUE(outcome.reply);
  EXPECT_FALSE(outcome.reply->ok);
  EXPECT_EQ(
      outcome.reply->body,
      "invalid args `content` for command `save_file`: invalid type: null, expected a string");
  EXPECT_FALSE(std::filesystem::exists(target));
  std::filesystem::remove_all(dir);
}

TEST(Dispatch, SuccessAnswersWithJsonAndFailureWithTheCommandsOwnText) {
  auto dir =
      std::filesystem::temp_directory_path() / ("penrill-dispatch2-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Quotes in the file name and in the text show that paths are taken literally and that the reply
  // is escaped as JSON.
  auto file = (dir / "a \"b\".md").string();

  auto saved = call("save_file", {{"path", file}, {"content", "line \"one\"\n"}});
  ASSERT_TRUE(saved.reply && saved.reply->ok);
  // A command without a result still answers with valid JSON, the literal null.
  EXPECT_EQ(saved.reply->body, "null");

  auto opened = call("open_file", {{"path", file}});
  ASSERT_TRUE(opened.reply && opened.reply->ok);
  // In this raw string the backslashes are part of the body: the reply is the quoted JSON form of
  // the text, not the text itself.
  EXPECT_EQ(opened.reply->body, R"("line \"one\"\n")");

  auto missing = call("open_file", {{"path", (dir / "gone.md").string()}});
  ASSERT_TRUE(missing.reply);
  EXPECT_FALSE(missing.reply->ok);
  // A failure's body is plain text, with no JSON quotes around it.
  EXPECT_EQ(missing.reply->body, "Cannot read " + (dir / "gone.md").string() +
                                     ": No such file or directory (os error 2)");
  std::filesystem::remove_all(dir);
}

// Set in the child process alone; it tells the start-up test below to print its answer instead of
// starting another child.
constexpr const char* kPrintStartupAnswer = "PENRILL_TEST_PRINT_STARTUP_ANSWER";

// The answer of get_startup_file (called with an argument it does not read) in
// a fresh run of this test program started with `arguments`: the command reads
// its own process's argument list.
std::string startup_answer_started_with(const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::setenv(kPrintStartupAnswer, "1", 1);
    // The filter must match the name of the start-up test below, since that test prints the answer
    // in the child.
    std::vector<std::string> owned{"app_tests", "--gtest_filter=Dispatch.GetStartupFile*"};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    // These pointers refer to the strings in owned, so owned must be complete before they are
    // taken; growing it later could leave them dangling. execv needs the null pointer at the end.
    std::vector<char*> argv;
    for (auto& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  std::string out;
  char buffer[4096];
  // Reads until end of file, which comes only when no write end is open; that is why the parent
  // closes its own copy first.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, got);
  ::close(pipe_ends[0]);
  // The wait comes after the pipe is drained: a child with more output than the pipe holds would
  // block in its write and never exit.
  int status = 0;
  ::waitpid(child, &status, 0);
  // The markers pick the answer out of the test framework's own output. For "<<null>>" start is 0
  // and end is 6, so four characters from position 2 give "null".
  size_t start = out.find("<<");
  size_t end = out.find(">>", start);
  if (start == std::string::npos || end == std::string::npos) return "no answer in: " + out;
  return out.substr(start + 2, end - start - 2);
}

TEST(Dispatch, GetStartupFileAnswersFromTheCommandLineAndIgnoresArguments) {
  // This branch runs in the child. It must return before the code below, which would otherwise
  // start further children from within the child.
  if (std::getenv(kPrintStartupAnswer)) {
    auto outcome = call("get_startup_file", {{"unused", 1}});
    ASSERT_TRUE(outcome.reply && outcome.reply->ok);
    std::printf("<<%s>>\n", outcome.reply->body.c_str());
    return;
  }
  auto dir =
      std::filesystem::temp_directory_path() / ("penrill-startup-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The space in the name shows that the path travels as one argument and is not split.
  std::string file = (dir / "my notes.md").string();
  std::ofstream(file) << "# notes\n";

  // The option is skipped and the first path wins, so /other.md has no effect.
  EXPECT_EQ(startup_answer_started_with({"--verbose", file, "/other.md"}), json_string(file));
  EXPECT_EQ(startup_answer_started_with({"--verbose"}), "null");
  std::filesystem::remove_all(dir);
}

// The export runs as a task of the shell (here: at once) and answers from
// there. Beside this test program there is no companion Pandoc.
TEST(Dispatch, ExportPandocReadsItsThreeArgumentsAndAnswersFromItsTask) {
  // Taken before TMPDIR is changed, because temp_directory_path reads that variable.
  auto dir =
      std::filesystem::temp_directory_path() / ("penrill-dispatch3-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("TMPDIR", dir.c_str(), 1);

  // Only format is left out, so the error must name it, and the text must not have been written to
  // the temporary folder.
  auto missing = call("export_pandoc", {{"markdown", "# x\n"}, {"outPath", "/nowhere.docx"}});
  ASSERT_TRUE(missing.handled && missing.reply);
  EXPECT_EQ(missing.reply->body,
            "invalid args `format` for command `export_pandoc`: command export_pandoc missing "
            "required key format");
  EXPECT_FALSE(std::filesystem::exists(dir / "penrill-export.md"));

  auto ran = call("export_pandoc",
                  {{"markdown", "# x\n"}, {"format", "docx"}, {"outPath", "/nowhere.docx"}});
  ASSERT_TRUE(ran.handled && ran.reply);
  EXPECT_FALSE(ran.reply->ok);
  // Just the start is compared; the reason that follows is printed if the check fails.
  EXPECT_TRUE(ran.reply->body.starts_with("Pandoc failed to run: ")) << ran.reply->body;
  // Nothing of the text stays behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  ::unsetenv("TMPDIR");
  std::filesystem::remove_all(dir);
}

TEST(Dispatch, ImageFilesAnswersEachAddressInOrderAndRefusesAListOfOtherThings) {
  auto dir =
      std::filesystem::temp_directory_path() / ("penrill-dispatch4-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "secret.txt") << "not a picture\n";
  std::ofstream(dir / "dot.gif") << "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
  const std::string doc = (dir / "notes.md").string();

  // The error holds what follows the common prefix naming the argument and the command.
  struct Case {
    nlohmann::json addresses;
    std::string error;
  };
  // A single string is not taken as a list of one, and one wrong element refuses the whole list
  // even after a good one.
  const std::vector<Case> refused = {
      {nullptr, "invalid type: null, expected a sequence"},
      {"dot.gif", "invalid type: string \"dot.gif\", expected a sequence"},
      {nlohmann::json::array({"dot.gif", 3}), "invalid type: integer `3`, expected a string"},
  };
  for (const Case& c : refused) {
    auto outcome = call("image_files", {{"documentPath", doc}, {"addresses", c.addresses}});
    ASSERT_TRUE(outcome.handled && outcome.reply);
    EXPECT_FALSE(outcome.reply->ok);
    EXPECT_EQ(outcome.reply->body,
              "invalid args `addresses` for command `image_files`: " + c.error);
  }
  // An absent key gives a different message from a key that is present but null.
  auto no_list = call("image_files", {{"documentPath", doc}});
  ASSERT_TRUE(no_list.reply);
  EXPECT_EQ(no_list.reply->body,
            "invalid args `addresses` for command `image_files`: command image_files missing "
            "required key addresses");

  auto answered =
      call("image_files",
           {{"documentPath", doc},
            {"addresses", {"secret.txt", "dot.gif", "gone.png", "https://example.org/a.png"}}});
  ASSERT_TRUE(answered.reply && answered.reply->ok) << answered.reply->body;
  // A missing file still reports the path it was looked for at, while a remote address has an
  // empty path.
  auto expected = nlohmann::json::array({
      {{"address", "secret.txt"}, {"kind", "not-image"}, {"path", (dir / "secret.txt").string()}},
      {{"address", "dot.gif"}, {"kind", "image"}, {"path", (dir / "dot.gif").string()}},
      {{"address", "gone.png"}, {"kind", "missing"}, {"path", (dir / "gone.png").string()}},
      {{"address", "https://example.org/a.png"}, {"kind", "remote"}, {"path", ""}},
  });
  // Comparing parsed JSON ignores spacing and the order of keys within an object, but still checks
  // the order of the entries.
  EXPECT_EQ(nlohmann::json::parse(answered.reply->body), expected);

  // The empty array is spelled out because empty braces would make a JSON null, which is refused.
  auto none = call("image_files", {{"documentPath", doc}, {"addresses", nlohmann::json::array()}});
  ASSERT_TRUE(none.reply && none.reply->ok);
  EXPECT_EQ(none.reply->body, "[]");
  std::filesystem::remove_all(dir);
}

TEST(Dispatch, ImageDataUrlAndCopyImagesAnswerFromTheTaskRuntime) {
  auto dir =
      std::filesystem::temp_directory_path() / ("penrill-dispatch5-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "old" / "pics");
  // The folder new starts without pics, so copying pics/dot.gif has to create it.
  std::filesystem::create_directories(dir / "new");
  // The length is given because the bytes contain NULs, at the first of which a plain C string
  // would end.
  const std::string gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
  std::ofstream(dir / "old" / "pics" / "dot.gif") << gif;
  std::ofstream(dir / "old" / "secret.txt") << "not a picture\n";

  auto data = call("image_data_url", {{"path", (dir / "old" / "pics" / "dot.gif").string()}});
  ASSERT_TRUE(data.reply && data.reply->ok) << data.reply->body;
  // The 14 bytes make five base64 groups, 20 characters, the last group padded with one equals
  // sign.
  EXPECT_EQ(data.reply->body, R"("data:image/gif;base64,R0lGODlhAQABAAAAADs=")");
  auto text = call("image_data_url", {{"path", (dir / "old" / "secret.txt").string()}});
  ASSERT_TRUE(text.reply);
  EXPECT_FALSE(text.reply->ok);
  EXPECT_EQ(text.reply->body,
            "Cannot embed " + (dir / "old" / "secret.txt").string() + ": not an image");

  // One call mixes three outcomes: a bad address is reported in its own entry and does not fail
  // the call. The address that climbs out of fromDir is reported as outside, although no such file
  // was created.
  auto copied = call("copy_images", {{"fromDir", (dir / "old").string()},
                                     {"toDir", (dir / "new").string()},
                                     {"addresses", {"pics/dot.gif", "secret.txt", "../x.png"}}});
  ASSERT_TRUE(copied.reply && copied.reply->ok) << copied.reply->body;
  auto expected = nlohmann::json::array({
      {{"address", "pics/dot.gif"}, {"outcome", "copied"}, {"error", ""}},
      {{"address", "secret.txt"}, {"outcome", "not-image"}, {"error", "not an image"}},
      {{"address", "../x.png"}, {"outcome", "outside"}, {"error", ""}},
  });
  EXPECT_EQ(nlohmann::json::parse(copied.reply->body), expected);
  EXPECT_TRUE(std::filesystem::exists(dir / "new" / "pics" / "dot.gif"));
  EXPECT_FALSE(std::filesystem::exists(dir / "new" / "secret.txt"));

  auto no_list = call("copy_images", {{"fromDir", (dir / "old").string()}, {"toDir", "/tmp"}});
  ASSERT_TRUE(no_list.reply);
  EXPECT_EQ(no_list.reply->body,
            "invalid args `addresses` for command `copy_images`: command copy_images missing "
            "required key addresses");
  std::filesystem::remove_all(dir);
}

// Keeps spawned tasks until the test runs them, as a busy task runtime would.
class QueuingShell final : public shell::AppHandle {
 public:
  // The task is stored, not called, so a reply seen before the test runs it cannot have come from
  // the task.
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void emit(const std::string&, const std::string&) override {}
  void focus_window(const std::string&) override {}
  std::vector<std::function<void()>> tasks;
};

// Listing a large folder, reading a large image, copying images and Pandoc
// may all take long: none of them may hold the main thread, so each answers
// only once its task has run.
TEST(Dispatch, WorkThatMayTakeLongAnswersFromTheTaskRuntime) {
  auto dir =
      std::filesystem::temp_directory_path() / ("penrill-dispatch6-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "a.md") << "# a\n";
  // Success is not required here: the loop checks when a reply comes, not its ok flag.
  const struct {
    const char* name;
    nlohmann::json args;
  } cases[] = {
      {"list_dir", {{"path", dir.string()}}},
      {"image_data_url", {{"path", (dir / "a.md").string()}}},
      {"copy_images",
       {{"fromDir", dir.string()}, {"toDir", (dir / "sub").string()}, {"addresses", {"a.md"}}}},
      {"export_pandoc", {{"markdown", "# x\n"}, {"format", "docx"}, {"outPath", "/nowhere.docx"}}},
  };
  for (const auto& c : cases) {
    // A new shell for each command, so that the count of one task below belongs to this command
    // alone.
    QueuingShell app;
    std::optional<shell::Reply> reply;
    shell::Invocation invocation{c.name, c.args,
                                 shell::Responder([&](shell::Reply r) { reply = r; })};
    ASSERT_TRUE(dispatch(invocation, app)) << c.name;
    EXPECT_FALSE(reply) << c.name << " answered on the main thread";
    // Stops the test when nothing was queued, since front on an empty vector is undefined.
    ASSERT_EQ(app.tasks.size(), 1u) << c.name;
    app.tasks.front()();
    EXPECT_TRUE(reply) << c.name;
  }

  QueuingShell app;
  std::optional<shell::Reply> listed;
  shell::Invocation invocation{
      "list_dir", {{"path", dir.string()}}, shell::Responder([&](shell::Reply r) { listed = r; })};
  dispatch(invocation, app);
  app.tasks.front()();
  ASSERT_TRUE(listed && listed->ok) << listed->body;
  auto entries = nlohmann::json::parse(listed->body);
  // The folder holds sub and a.md. The subfolder is expected first, although a.md would lead in a
  // purely alphabetical list.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["name"], "sub");
  EXPECT_EQ(entries[1]["name"], "a.md");
  std::filesystem::remove_all(dir);
}

TEST(Responder, ADroppedResponderStillAnswersOnce) {
  int answers = 0;
  shell::Reply last;
  {
    shell::Responder responder([&](shell::Reply r) {
      ++answers;
      last = r;
    });
    // Both objects are destroyed at the end of this block; a count of one shows that the
    // moved-from responder stays silent.
    shell::Responder moved = std::move(responder);
  }
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(last.ok);

  answers = 0;
  {
    shell::Responder responder([&](shell::Reply) { ++answers; });
    // The first answer counts: neither the later fail nor the destructor may call the callback
    // again.
    responder.succeed("1");
    responder.fail("ignored");
  }
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace penrill::app::commands
