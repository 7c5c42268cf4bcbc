/*
 * Tests Pandoc exports by running a helper program from a throwaway folder, where each test
 * decides what lies beside it as pandoc. Jobs go through Workspace, which writes the Markdown to
 * files, starts the helper and turns the JSON it prints into answers. Shell scripts standing in
 * for Pandoc leave marks that show whether they ran and what they were given. Other tests call the
 * argument builder, the export function and the temporary file type directly. One test must run as
 * root, because it plants a file owned by another user.
 */
#include "export/export.hpp"

#include <glib.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../fs_cmds/support.hpp"
#include "export/temp_file.hpp"

namespace penrill::exports {
namespace {

using fs_cmds::testing::make_dir;
using fs_cmds::testing::make_symlink;
using fs_cmds::testing::read_file;
using fs_cmds::testing::TempDir;
using fs_cmds::testing::write_file;

// Serves as the group id too.
constexpr uid_t kNobody = 65534;

struct Job {
  std::string markdown;
  std::string format;
  std::string out_path;
};

// On success the text is the output path, otherwise the error message.
struct Answer {
  bool ok = false;
  std::string text;
};

// Here exited means that the child was started and waited for, not that it ended normally. The
// status stays -1 if it could not be started or was killed by a signal.
struct ProcessRun {
  bool exited = false;
  int status = -1;
  std::string output;
  std::string errors;
};

// Runs in the child before exec: become user and group 65534 with no
// supplementary groups, since root ignores permission bits.
void become_nobody(gpointer) {
  // The groups go first: once the user id is given up, the process may no longer change them. On
  // failure the child ends at once, so that the program does not run with root's rights.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0) {
    ::_exit(127);
  }
}

ProcessRun run_process(const std::vector<std::string>& command,
                       const std::vector<std::pair<std::string, std::string>>& environment = {},
                       bool unprivileged = false) {
  std::vector<char*> argv;
  // The pointers borrow from command, which has to stay unchanged until the spawn returns. The
  // cast only satisfies the argv type.
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  char** envp = g_get_environ();
  for (const auto& [name, value] : environment) {
    // The call takes over the list and may move it, so the returned pointer must replace the old
    // one. TRUE lets the given value win over an inherited TMPDIR.
    envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  }
  ProcessRun run;
  char* out = nullptr;
  char* err = nullptr;
  int wait_status = 0;
  GError* error = nullptr;
  // Only root can and need change its identity; any other user is already bound by permission
  // bits.
  GSpawnChildSetupFunc setup = unprivileged && ::geteuid() == 0 ? become_nobody : nullptr;
  // These flags ask for no search in PATH, so the first element of command has to be a path to the
  // program.
  run.exited = g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, setup, nullptr, &out, &err,
                            &wait_status, &error);
  g_strfreev(envp);
  if (error) {
    run.errors = error->message;
    g_error_free(error);
  }
  if (out) run.output = out;
  if (err) run.errors += err;
  g_free(out);
  g_free(err);
  // The wait status is filled in only if the spawn succeeded, and an exit code exists only if no
  // signal ended the child.
  if (run.exited && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  return run;
}

// A folder with a copy of the probe program and whatever companion a test puts
// beside it, a temporary folder for the exports, and a folder for outputs.
class Workspace {
 public:
  Workspace() {
    make_dir(bin());
    make_dir(tmp());
    make_dir(out());
    // The stand-in companions leave marks here, whichever user they run as.
    make_dir(marks());
    ::chmod(marks().c_str(), 0777);
    // The helper is copied here because an export looks for its companion beside the running
    // program. Until a test adds a pandoc, there is none.
    std::filesystem::copy_file(EXPORT_PROBE, probe());
    ::chmod(probe().c_str(), 0755);
  }

  std::string bin() const { return root_ / "bin"; }
  std::string tmp() const { return root_ / "tmp"; }
  std::string out() const { return root_ / "out"; }
  std::string marks() const { return root_ / "marks"; }
  std::string probe() const { return bin() + "/export_probe"; }
  // The one name every export used to write to; a file found there must
  // neither block an export nor be touched by one.
  std::string old_temp_file() const { return tmp() + "/penrill-export.md"; }
  std::string started_mark() const { return marks() + "/started"; }
  const TempDir& root() const { return root_; }

  void link_system_pandoc() const { make_symlink(SYSTEM_PANDOC, bin() + "/pandoc"); }
  // A shell script standing in for Pandoc; it is given Pandoc's arguments.
  void stand_in(const std::string& body) const {
    // The mark comes before the body, so it is left even if the body kills the shell. Given the
    // order -f gfm -t FORMAT -s -o OUTPUT INPUT, a body finds the output path in $7 and the input
    // path in $8.
    write_file(bin() + "/pandoc", "#!/bin/sh\ntouch '" + started_mark() + "'\n" + body, 0755);
  }

  // Runs the exports at once in one probe process, with TMPDIR set to
  // `tmpdir` (the setup's own by default).
  std::vector<Answer> run(const std::vector<Job>& jobs, std::string tmpdir = "",
                          bool unprivileged = false) const {
    std::vector<std::string> command{probe()};
    for (size_t i = 0; i < jobs.size(); ++i) {
      // The sources lie outside the temporary folder, so a listing of that folder shows just what
      // was planted there or left by an export.
      std::string source = root_ / ("job" + std::to_string(i) + ".md");
      write_file(source, jobs[i].markdown, 0644);
      command.insert(command.end(), {source, jobs[i].format, jobs[i].out_path});
    }
    ProcessRun run =
        run_process(command, {{"TMPDIR", tmpdir.empty() ? tmp() : tmpdir}}, unprivileged);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<Answer> answers;
    // With exceptions turned off, unreadable output gives a discarded value. That is not an array,
    // so it ends in the failure below and an empty list.
    auto parsed = nlohmann::json::parse(run.output, nullptr, false);
    if (!parsed.is_array()) {
      ADD_FAILURE() << "the probe answered: " << run.output << run.errors;
      return answers;
    }
    for (const auto& answer : parsed) {
      answers.push_back({answer.at("ok").get<bool>(), answer.at("text").get<std::string>()});
    }
    return answers;
  }

  // Returns a failed answer unless there is exactly one, so callers can read the result without
  // checking a count.
  Answer run_one(const Job& job, std::string tmpdir = "", bool unprivileged = false) const {
    auto answers = run({job}, std::move(tmpdir), unprivileged);
    return answers.size() == 1 ? answers[0] : Answer{false, "no answer"};
  }

 private:
  TempDir root_;
};

// lstat does not follow links, so a link that points to nothing still counts as existing.
bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// What Pandoc itself reads in a file of `format`, as plain text.
std::string read_back(const std::string& path, const std::string& format) {
  ProcessRun run = run_process({SYSTEM_PANDOC, "-f", format, "-t", "plain", path});
  EXPECT_EQ(run.status, 0) << run.errors;
  return run.output;
}

TEST(BuildPandocArgs, EightArgumentsInOrder) {
  struct Case {
    std::string format, input, output;
    std::vector<std::string> expected;
  };
  // In the third case the stray bytes FF and C3 are not valid UTF-8, and each becomes U+FFFD, the
  // bytes EF BF BD. The literals are split before "b" because it is a hex digit and would be read
  // as part of the escape. In the second, an output named "-o" simply follows the -o option.
  std::vector<Case> cases{
      {"docx",
       "/tmp/penrill-export.md",
       "/home/me/my notes.docx",
       {"-f", "gfm", "-t", "docx", "-s", "-o", "/home/me/my notes.docx", "/tmp/penrill-export.md"}},
      // Nothing is checked, quoted or escaped.
      {"markdown+smart --x",
       "rel/in.md",
       "-o",
       {"-f", "gfm", "-t", "markdown+smart --x", "-s", "-o", "-o", "rel/in.md"}},
      {"rtf",
       "/tmp/a\xff"
       "b/penrill-export.md",
       "/out/\xc3.rtf",
       {"-f", "gfm", "-t", "rtf", "-s", "-o", "/out/\xef\xbf\xbd.rtf",
        "/tmp/a\xef\xbf\xbd"
        "b/penrill-export.md"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_pandoc_args(c.format, c.input, c.output), c.expected) << c.format;
  }
}

TEST(ExportPandoc, RealPandocWritesEachFormat) {
  Workspace setup;
  setup.link_system_pandoc();
  // A stale file of our own at the name exports once shared stays as it is.
  write_file(setup.old_temp_file(), std::string(5000, 'x'), 0666);
  const std::string markdown = "# Heading\n\nPlain words with \xc3\xbcmlaut and *stress*.\n";
  // docx and odt are zip archives, so their text is checked by letting Pandoc read the file back.
  for (std::string format : {"docx", "odt", "rtf"}) {
    std::string out = setup.out() + "/doc." + format;
    Answer answer = setup.run_one({markdown, format, out});
    ASSERT_TRUE(answer.ok) << format << ": " << answer.text;
    EXPECT_EQ(answer.text, out);
    std::string text = read_back(out, format);
    EXPECT_NE(text.find("Heading"), std::string::npos) << format << ": " << text;
    if (format == "rtf") {
      // Pandoc's own RTF reader drops the letter after an escaped one, so the
      // escape is looked for in the file itself.
      EXPECT_NE(read_file(out).find("Plain words with \\u252?mlaut"), std::string::npos);
    } else {
      EXPECT_NE(text.find("Plain words with \xc3\xbcmlaut and stress."), std::string::npos)
          << format << ": " << text;
    }
    // The stale file must be the sole entry after each format, which also shows that the export
    // removed its own input file.
    EXPECT_EQ(fs_cmds::testing::raw_names(setup.tmp()),
              std::vector<std::string>{"penrill-export.md"});
  }
  // An empty document is still converted.
  Answer empty = setup.run_one({"", "docx", setup.out() + "/empty.docx"});
  EXPECT_TRUE(empty.ok) << empty.text;
  EXPECT_EQ(read_file(setup.old_temp_file()), std::string(5000, 'x'));
}

TEST(ExportPandoc, UnknownFormatArrivesAsPandocsOwnMessage) {
  Workspace setup;
  setup.link_system_pandoc();
  Answer answer = setup.run_one({"# Hi\n", "nosuchformat", setup.out() + "/x.out"});
  EXPECT_FALSE(answer.ok);
  // The prefix marks a Pandoc that ran and failed; one that could not be started is reported as
  // "Pandoc failed to run: " instead.
  EXPECT_TRUE(answer.text.starts_with("Pandoc error: ")) << answer.text;
  EXPECT_NE(answer.text.find("nosuchformat"), std::string::npos) << answer.text;
  EXPECT_TRUE(answer.text.ends_with("\n")) << answer.text;
}

TEST(ExportPandoc, WithoutACompanionPandocFailsToRun) {
  Workspace setup;
  // Nothing was put beside the helper, so starting Pandoc fails with the system's message for a
  // missing file.
  Answer answer = setup.run_one({"# Hi\n", "docx", setup.out() + "/x.docx"});
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.text.starts_with("Pandoc failed to run: ")) << answer.text;
  EXPECT_NE(answer.text.find("No such file or directory"), std::string::npos) << answer.text;
}

// Arguments travel as C strings: a NUL byte would cut the output path short
// and Pandoc would write another file.
TEST(ExportPandoc, NulByteInAnArgumentStartsNoPandoc) {
  // This test calls the export in its own process, so TMPDIR is set here and has to be unset at
  // the end for the tests after it.
  TempDir folder;
  ::setenv("TMPDIR", folder.path().c_str(), 1);
  std::string cut_short = folder / "out";
  // The explicit length of 6 keeps the NUL inside each string: "\0.docx" and "docx\0x" both have
  // six characters, while a conversion without a length would stop at the NUL.
  for (auto [format, out_path] :
       {std::pair{std::string("docx"), cut_short + std::string("\0.docx", 6)},
        std::pair{std::string("docx\0x", 6), folder / "x.docx"}}) {
    auto result = export_pandoc("# Hi\n", format, out_path);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Pandoc failed to run: argument contained an unexpected NUL byte");
  }
  // This is the file that the first pair would have produced, had its path been cut at the NUL.
  EXPECT_FALSE(exists(cut_short));
  ::unsetenv("TMPDIR");
}

TEST(ExportPandoc, UnwritableTempFolderStartsNoPandoc) {
  struct Case {
    const char* name;
    std::string tmpdir;
    bool unprivileged;
  };
  Workspace setup;
  setup.stand_in("cp \"$8\" \"$7\"\n");
  std::string read_only = setup.root() / "read-only";
  make_dir(read_only, 0555);
  std::string plain_file = setup.root() / "a-file";
  write_file(plain_file, "not a folder");
  // Only the read-only folder needs the unprivileged run, because root could write there
  // regardless. The other two fail for every user.
  std::vector<Case> cases{
      {"read-only folder", read_only, true},
      {"missing folder", setup.root() / "missing", false},
      {"a file, not a folder", plain_file, false},
  };
  for (const auto& c : cases) {
    // The output goes to the marks folder, which is open to all, so the output folder's
    // permissions play no part.
    Answer answer =
        setup.run_one({"# Hi\n", "docx", setup.marks() + "/x.docx"}, c.tmpdir, c.unprivileged);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_TRUE(answer.text.starts_with("Temp file error: ")) << c.name << ": " << answer.text;
    EXPECT_FALSE(exists(setup.started_mark())) << c.name;
  }
  EXPECT_TRUE(fs_cmds::testing::raw_names(read_only).empty());
}

// Whatever another user (or an old export) left in the shared temporary
// folder neither blocks an export nor is written through.
TEST(ExportPandoc, WhatOthersLeftInTheTempFolderIsNeitherInTheWayNorTouched) {
  // Each case plants something at the old shared name before the export and checks it afterwards.
  // A failed ASSERT inside one of these functions leaves that function alone, and the loop goes
  // on.
  struct Case {
    const char* name;
    std::function<void(const Workspace&)> plant;
    std::function<void(const Workspace&)> check;
  };
  const std::string victim_text = "someone's precious text\n";
  std::vector<Case> cases{
      {"link to a file",
       [&](const Workspace& s) {
         write_file(s.root() / "victim", victim_text);
         make_symlink(s.root() / "victim", s.old_temp_file());
       },
       [&](const Workspace& s) {
         // Had the export written through the link, the text would differ; had it changed the mode
         // through it, the bits would.
         EXPECT_EQ(read_file(s.root() / "victim"), victim_text);
         EXPECT_EQ(fs_cmds::testing::permission_bits(s.root() / "victim"), 0644u);
       }},
      {"link to nothing yet",
       [](const Workspace& s) { make_symlink(s.root() / "would-be-created", s.old_temp_file()); },
       [](const Workspace& s) { EXPECT_FALSE(exists(s.root() / "would-be-created")); }},
      {"second name of a file of ours",
       [&](const Workspace& s) {
         // A hard link is an ordinary file to whoever opens it, so checking for symbolic links
         // alone would not protect the victim.
         write_file(s.root() / "victim", victim_text);
         ASSERT_EQ(::link((s.root() / "victim").c_str(), s.old_temp_file().c_str()), 0);
       },
       [&](const Workspace& s) { EXPECT_EQ(read_file(s.root() / "victim"), victim_text); }},
      {"file owned by another user",
       [&](const Workspace& s) {
         write_file(s.old_temp_file(), victim_text, 0600);
         ASSERT_EQ(::chown(s.old_temp_file().c_str(), kNobody, kNobody), 0) << "needs root";
       },
       [&](const Workspace& s) {
         EXPECT_EQ(read_file(s.old_temp_file()), victim_text);
         EXPECT_EQ(fs_cmds::testing::stat_of(s.old_temp_file()).st_uid, kNobody);
       }},
      {"FIFO", [](const Workspace& s) { ASSERT_EQ(::mkfifo(s.old_temp_file().c_str(), 0666), 0); },
       [](const Workspace& s) {
         EXPECT_TRUE(S_ISFIFO(fs_cmds::testing::lstat_of(s.old_temp_file()).st_mode));
       }},
  };
  ASSERT_EQ(::geteuid(), 0u) << "planting another user's file needs root (CI runs as root)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace for each case, since they all plant at the same path.
    Workspace setup;
    // The folder is shared like /tmp: everyone may add to it.
    ::chmod(setup.tmp().c_str(), 01777);
    setup.stand_in("cp \"$8\" \"$7\"\n");
    c.plant(setup);
    const std::string markdown = "# Replacement\n";
    Answer answer =
        setup.run_one({markdown, "docx", setup.marks() + "/x.docx"}, "", /*unprivileged=*/true);
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(read_file(setup.marks() + "/x.docx"), markdown);
    // The planted entry is still there under its name, and the export's own file is gone.
    EXPECT_EQ(fs_cmds::testing::raw_names(setup.tmp()),
              std::vector<std::string>{"penrill-export.md"});
    c.check(setup);
  }
}

// Pandoc reads a file of this export's own: new, private, of no other name,
// and gone once Pandoc has ended, whether it succeeded or not.
TEST(ExportPandoc, PandocReadsAPrivateFileThatIsRemovedWhenItEnds) {
  for (std::string ending : {"exit 0", "exit 3", "kill -KILL $$"}) {
    SCOPED_TRACE(ending);
    Workspace setup;
    // Records what it was given to read, as the shell sees it.
    setup.stand_in("stat -c '%a %u %h %F' \"$8\" > '" + setup.marks() + "/status'\n" +
                   "printf '%s' \"$8\" > '" + setup.marks() + "/input'\n" + "cp \"$8\" '" +
                   setup.marks() + "/text'\n" + ending + "\n");
    const std::string markdown = "# Secret\n\nnot for other eyes\n";
    Answer answer = setup.run_one({markdown, "docx", setup.out() + "/x.docx"});
    EXPECT_EQ(answer.ok, ending == "exit 0") << answer.text;
    // The fields are the octal mode, the owner's id, the number of hard links and the file type;
    // run as root, the line is "600 0 1 regular file". One link means that the file has no other
    // name.
    EXPECT_EQ(read_file(setup.marks() + "/status"),
              "600 " + std::to_string(::geteuid()) + " 1 regular file\n");
    EXPECT_EQ(read_file(setup.marks() + "/text"), markdown);
    std::string input = read_file(setup.marks() + "/input");
    EXPECT_TRUE(input.starts_with(setup.tmp() + "/penrill-export-")) << input;
    // The path is checked by itself and the folder as a whole, so a leftover under another name
    // would be noticed too.
    EXPECT_FALSE(exists(input));
    EXPECT_TRUE(fs_cmds::testing::raw_names(setup.tmp()).empty());
  }
}

TEST(ExportPandoc, FailingPandocReportsItsStandardError) {
  struct Case {
    const char* name;
    std::string script;
    bool ok;
    std::string stderr_text;
  };
  // A newline is added after each line of the error output, even if the line has its own: "half a
  // line\n" and "second" become "half a line\n\nsecond\n". A carriage return is kept, and the
  // invalid byte 377 (octal) turns into U+FFFD.
  std::vector<Case> cases{
      {"killed after writing", "printf 'half a line\\nsecond' >&2\nkill -KILL $$\n", false,
       "half a line\n\nsecond\n"},
      {"killed silently", "kill -TERM $$\n", false, ""},
      {"exit status 3", "printf 'bad \\377 byte\\r\\n' >&2\nexit 3\n", false,
       "bad \xef\xbf\xbd byte\r\n\n"},
      {"warnings with status 0", "echo 'just a warning' >&2\nexit 0\n", true, ""},
  };
  for (const auto& c : cases) {
    Workspace setup;
    setup.stand_in(c.script);
    std::string out = setup.out() + "/x.docx";
    Answer answer = setup.run_one({"# Hi\n", "docx", out});
    EXPECT_EQ(answer.ok, c.ok) << c.name;
    // Success follows the exit status: with status 0 the warning is dropped and the answer is the
    // output path.
    EXPECT_EQ(answer.text, c.ok ? out : "Pandoc error: " + c.stderr_text) << c.name;
    EXPECT_TRUE(exists(setup.started_mark())) << c.name;
  }
}

TEST(ExportPandoc, OverlappingExportsEachGetTheirOwnText) {
  Workspace setup;
  // Reads its input only after a pause, as a slow Pandoc would.
  setup.stand_in("sleep 1\ncp \"$8\" \"$7\"\n");
  const std::string first = "# First\n\nthe first document\n";
  const std::string second = "# Second\n\nthe second, longer document\n";
  // Answers come back in the order of the jobs, whichever export ends first. The one-second pause
  // makes the two overlap, so a shared input file would give both outputs the same text.
  auto answers = setup.run(
      {{first, "docx", setup.out() + "/first.docx"}, {second, "odt", setup.out() + "/second.odt"}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].ok && answers[1].ok) << answers[0].text << answers[1].text;
  EXPECT_EQ(read_file(setup.out() + "/first.docx"), first);
  EXPECT_EQ(read_file(setup.out() + "/second.odt"), second);
}

TEST(PrivateTempFile, EachIsNewPrivateAndGoneWhenDropped) {
  TempDir folder;
  // The mode must not depend on the process's umask.
  mode_t before = ::umask(0);
  auto first = write_private_temp_file(folder.path(), "first");
  auto second = write_private_temp_file(folder.path(), "");
  ::umask(before);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  std::string first_path = first.value().path();
  EXPECT_NE(first_path, second.value().path());
  EXPECT_EQ(read_file(first_path), "first");
  EXPECT_EQ(read_file(second.value().path()), "");
  EXPECT_EQ(fs_cmds::testing::permission_bits(first_path), 0600u);
  EXPECT_EQ(fs_cmds::testing::permission_bits(second.value().path()), 0600u);
  {
    // The move hands over the duty to delete: the file is still there under the same path and goes
    // when taken leaves its scope.
    PrivateTempFile taken = std::move(first.value());
    EXPECT_EQ(taken.path(), first_path);
  }
  EXPECT_FALSE(exists(first_path));
  // The one entry left is the second file, whose owner is still alive.
  EXPECT_EQ(fs_cmds::testing::raw_names(folder.path()).size(), 1u);
}

TEST(PrivateTempFile, AMissingFolderIsTheSystemsError) {
  TempDir folder;
  auto made = write_private_temp_file(folder / "missing", "text");
  ASSERT_FALSE(made.ok());
  // The message is the system's text for the error, followed by its number, here ENOENT, which is
  // 2.
  EXPECT_EQ(made.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace penrill::exports
