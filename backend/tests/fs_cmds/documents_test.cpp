/*
 * Checks open_file, save_file and read_at_most against real files and pipes: exact bytes in and
 * out, UTF-8 validation, the size limit, refusal of what is not a regular file, and what a failed
 * save leaves behind. Most tests make a file in a fresh TempDir, make the call and compare the
 * bytes or the full error text, which is "Cannot read" or "Cannot save", the path and the cause.
 * Calls that could hang or that need a resource limit run in a child process; its outcome.ran is
 * asserted first, because ok and error mean something only if the call was really made.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "base/write_all.hpp"
#include "fs_cmds/fs_cmds.hpp"
#include "fs_cmds/regular_file.hpp"
#include "support.hpp"

namespace penrill::fs_cmds {
namespace {

using testing::TempDir;

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. On failure the
// caller gets an empty string and carries on; the test has failed by then even if it expected
// empty text.
std::string open_ok(const std::string& path) {
  auto opened = open_file(path);
  EXPECT_TRUE(opened.ok()) << opened.error();
  return opened ? opened.value() : std::string();
}

// ---- open_file ----

TEST(OpenFile, EmptyFileIsEmptyText) {
  TempDir dir;
  testing::write_file(dir / "empty.md", "");
  EXPECT_EQ(open_ok(dir / "empty.md"), "");
}

TEST(OpenFile, TextComesBackExactlyAsStored) {
  TempDir dir;
  // Byte order mark, CRLF beside a bare LF, trailing spaces and no final newline: each is
  // something a reader that tidies text would change.
  const std::string text = "\xEF\xBB\xBF# Title\r\n\r\nLine two\nno final end   ";
  testing::write_file(dir / "bom.md", text);
  std::string opened = open_ok(dir / "bom.md");
  EXPECT_EQ(opened, text);
  // The mark is kept as part of the text: U+FEFF in UTF-8 is the three bytes EF BB BF.
  EXPECT_EQ(opened.substr(0, 3), "\uFEFF");
}

TEST(OpenFile, LargeTextWithCharactersAcrossReadPieces) {
  // Multibyte characters at every offset around the boundaries of the pieces
  // the file may be read in (powers of two up to a few MiB).
  TempDir dir;
  std::string text;
  while (text.size() < (5u << 20)) {
    text += "plain ascii line with some words\n";
    // Characters of two, three and four bytes, 9 bytes in all, so that validation meets each
    // multibyte length in a text too large for one small read.
    text += "é€😀";
    text += std::string(text.size() % 7, 'x');
  }
  testing::write_file(dir / "big.md", text);
  EXPECT_EQ(open_ok(dir / "big.md"), text);
}

TEST(OpenFile, FileWithoutReportedSizeIsReadToTheEnd) {
  // Files under /proc report a size of zero but have content.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // Read through a separate path, the stream, to have something to compare with. Both reads must
  // happen in this process, since /proc/self names whoever asks. The arguments end in NUL bytes,
  // so those must come through as well.
  std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(open_ok("/proc/self/cmdline"), expected);
}

TEST(OpenFile, SymbolicLinkIsFollowed) {
  TempDir dir;
  testing::write_file(dir / "real.md", "content");
  testing::make_symlink(dir / "real.md", dir / "link.md");
  EXPECT_EQ(open_ok(dir / "link.md"), "content");
}

struct Utf8Case {
  std::string label;
  std::string bytes;
};

// GoogleTest finds this overload by the argument's type and prints the label for a failing case
// instead of the raw struct.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.label; }

class OpenFileInvalid : public ::testing::TestWithParam<Utf8Case> {};

// The message gives neither the offset nor the kind of fault, so one expected text serves all the
// cases.
TEST_P(OpenFileInvalid, RejectsTextThatIsNotUtf8) {
  TempDir dir;
  std::string path = dir / "doc.md";
  testing::write_file(path, GetParam().bytes);
  auto opened = open_file(path);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Cannot read " + path + ": stream did not contain valid UTF-8");
}

// The overlong cases spell "/" (2F) in two, three and four bytes. ED A0 80 would be U+D800, the
// first surrogate, and F4 90 80 80 would be U+110000, one past the last code point. E2 82 is a
// euro sign without its final AC. The last two cases put the bad byte after 300000 good ones and
// behind a NUL, where a check that stops early would miss it; the explicit length 3 keeps that NUL
// in the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFileInvalid,
    ::testing::Values(
        Utf8Case{"Latin1", "caf\xE9 cr\xE8me"}, Utf8Case{"OverlongTwoByte", "a\xC0\xAF"},
        Utf8Case{"OverlongThreeByte", "a\xE0\x80\xAF"},
        Utf8Case{"OverlongFourByte", "a\xF0\x80\x80\xAF"}, Utf8Case{"Surrogate", "a\xED\xA0\x80"},
        Utf8Case{"AboveMaximum", "a\xF4\x90\x80\x80"}, Utf8Case{"LeadByteF5", "a\xF5\x80\x80\x80"},
        Utf8Case{"StrayContinuation", "a\x80z"},
        Utf8Case{"CutAtEndOfFile", "text ends in \xE2\x82"},
        Utf8Case{"CutBeforeAscii", "\xE2\x82z"},
        Utf8Case{"BadByteFarIn", std::string(300000, 'a') + "\xFF" + "tail"},
        Utf8Case{"BadByteAfterNul", std::string("a\0\xFF", 3)}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return info.param.label; });

class OpenFileValid : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(OpenFileValid, AcceptsEveryWellFormedSequence) {
  TempDir dir;
  testing::write_file(dir / "doc.md", GetParam().bytes);
  EXPECT_EQ(open_ok(dir / "doc.md"), GetParam().bytes);
}

// The accepted side of the same borders: U+0080 and U+07FF, U+0800 and U+FFFF, U+10000 and
// U+10FFFF, and U+D7FF and U+E000 on either side of the surrogates. Noncharacters such as U+FFFE
// and U+FDD0 are well formed and must pass. Strings with NULs need their length given: 1 + 2 + 1 +
// 4 + 1 = 9 bytes in the second case.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFileValid,
    ::testing::Values(Utf8Case{"Nul", std::string("a\0b", 3)},
                      Utf8Case{"NulsAroundWideCharacters",
                               std::string("\0\xC3\xA9\0\xF0\x9F\x93\x9D\0", 9)},
                      Utf8Case{"Noncharacters", "\xEF\xBF\xBE\xEF\xB7\x90"},
                      Utf8Case{"TwoByteBounds", "\xC2\x80\xDF\xBF"},
                      Utf8Case{"ThreeByteBounds", "\xE0\xA0\x80\xEF\xBF\xBF"},
                      Utf8Case{"JustBelowSurrogates", "\xED\x9F\xBF"},
                      Utf8Case{"JustAboveSurrogates", "\xEE\x80\x80"},
                      Utf8Case{"FourByteBounds", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return info.param.label; });

// ---- files that are not documents ----

const std::string kTooLarge = "the file is larger than 256 MiB, the most penrill opens";
const std::string kNotRegular = "not a regular file";

// Runs open_file in a child that the alarm ends should the call wait (a pipe
// with no writer) or read without end (a device): such a call fails the test
// instead of holding the suite.
testing::ChildOutcome open_in_child(const std::string& path) {
  // Preparation step for the child: an empty string means it worked, other text names the problem.
  // SIGALRM is left at its default action, which ends the process after ten seconds.
  auto deadline = [] {
    ::alarm(10);
    return std::string();
  };
  return testing::run_in_child(deadline, [&]() -> Status {
    // Only success or the error text is handed on; the opened text is dropped, as callers of this
    // helper expect a refusal.
    auto opened = open_file(path);
    if (!opened) return fail(opened.error());
    return success();
  });
}

struct NotDocumentCase {
  // The label becomes part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  std::string label;
  // Makes the file in `dir` and answers its path.
  std::function<std::string(const TempDir& dir)> make;
  // The part of the message after the path; the test puts "Cannot read" and the path in front.
  std::string cause;
};

void PrintTo(const NotDocumentCase& c, std::ostream* os) { *os << c.label; }

class OpenFileNotADocument : public ::testing::TestWithParam<NotDocumentCase> {};

TEST_P(OpenFileNotADocument, IsRefusedAtOnceWithTheReason) {
  // On tmpfs a sparse file can be given a size such as 2^61 bytes, which many disk file systems
  // refuse.
  TempDir dir("/dev/shm");
  std::string path = GetParam().make(dir);
  auto outcome = open_in_child(path);
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  EXPECT_FALSE(outcome.ok);
  // The path in the message is the one passed in, so for LinkToAPipe it is the link's and not the
  // pipe's.
  EXPECT_EQ(outcome.error, "Cannot read " + path + ": " + GetParam().cause);
}

std::string make_fifo(const TempDir& dir) {
  std::string path = dir / "fifo.md";
  EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
  return path;
}

// A sparse file: its size costs no space.
std::string make_sparse(const TempDir& dir, off_t size) {
  // The file is created empty and then stretched by truncate, which leaves a hole that reads as
  // zeros.
  std::string path = dir / "sparse.md";
  testing::write_file(path, "");
  EXPECT_EQ(::truncate(path.c_str(), size), 0) << std::strerror(errno);
  return path;
}

// /dev/zero would never reach an end, while /dev/null would pass for an empty document if the
// file's type were not checked. The smallest refused size is 256 * 1048576 + 1 = 268435457 bytes.
// The shifts are done in off_t because 1 << 61 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFileNotADocument,
    ::testing::Values(
        NotDocumentCase{"PipeWithoutWriter", make_fifo, kNotRegular},
        NotDocumentCase{"LinkToAPipe",
                        [](const TempDir& dir) {
                          make_fifo(dir);
                          testing::make_symlink(dir / "fifo.md", dir / "link.md");
                          return dir / "link.md";
                        },
                        kNotRegular},
        NotDocumentCase{"EndlessDevice", [](const TempDir&) { return std::string("/dev/zero"); },
                        kNotRegular},
        NotDocumentCase{"EmptyDevice", [](const TempDir&) { return std::string("/dev/null"); },
                        kNotRegular},
        NotDocumentCase{"OneByteOverTheLimit",
                        [](const TempDir& dir) { return make_sparse(dir, (off_t{256} << 20) + 1); },
                        kTooLarge},
        // More than any address space: refused before any memory is asked for.
        NotDocumentCase{"LargerThanMemory",
                        [](const TempDir& dir) { return make_sparse(dir, off_t{1} << 61); },
                        kTooLarge}),
    [](const ::testing::TestParamInfo<NotDocumentCase>& info) { return info.param.label; });

TEST(OpenFile, PipeWithAWriterThatNeverWritesIsRefused) {
  // The open itself would not wait here; the read would.
  TempDir dir("/dev/shm");
  std::string path = make_fifo(dir);
  // On Linux, opening a pipe with O_RDWR returns at once, where O_WRONLY would wait for a reader.
  int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);  // keeps a writer end open
  ASSERT_GE(writer, 0) << std::strerror(errno);
  auto outcome = open_in_child(path);
  ::close(writer);
  // The descriptor is closed before this line because a failing ASSERT returns from the test and
  // would leave it open.
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  EXPECT_EQ(outcome.error, "Cannot read " + path + ": " + kNotRegular);
}

// The reading itself stops at the limit, for a file that reports no size or
// grows while it is read. A pipe stands in for such a file.
struct ReadLimitCase {
  std::string label;
  size_t bytes;
  // What the caller believes the size to be. It is no promise: the cases pass 0 for a full pipe
  // and 10 for 300 KiB.
  size_t size_hint;
  int error;  // 0: the whole text comes back
};

void PrintTo(const ReadLimitCase& c, std::ostream* os) { *os << c.label; }

class ReadAtMost : public ::testing::TestWithParam<ReadLimitCase> {};

TEST_P(ReadAtMost, StopsPastTheLimit) {
  constexpr size_t kLimit = 100 * 1024;
  // The writer of a pipe closed early gets an error, not the signal.
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::string written(GetParam().bytes, 'a');
  // The letters repeat every 26 bytes, which does not divide a block of 4096 (remainder 14), so a
  // dropped or doubled block would shift them and show in the comparison.
  for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<char>('a' + i % 26);
  // The writer needs its own thread: a Linux pipe holds 64 KiB by default, so writing 100 KiB
  // before reading would block for good. Closing the write end is what gives the reader its end of
  // file.
  std::thread writer([&] {
    write_all(fds[1], written);
    ::close(fds[1]);
  });
  std::string text;
  int error = read_at_most(fds[0], GetParam().size_hint, kLimit, text);
  ::close(fds[0]);  // lets a writer beyond the limit end
  // Must come after the read end is closed. In FarOver the writer has 4 MiB to send and would
  // otherwise sit blocked on a full pipe, and the join would never return.
  writer.join();
  EXPECT_EQ(error, GetParam().error);
  // After an error the contents of text are left unchecked, so nothing should be built on them.
  if (GetParam().error == 0) {
    EXPECT_EQ(text, written);
  }
}

// The limit itself is allowed: 102400 bytes succeed and 102401 give EFBIG, with or without a
// correct hint in the first case. The reader therefore has to look past the limit before it can
// call a text whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAtMost,
    ::testing::Values(ReadLimitCase{"Empty", 0, 0, 0},
                      ReadLimitCase{"ExactlyTheLimit", 100 * 1024, 0, 0},
                      ReadLimitCase{"ExactlyTheLimitWithItsSizeKnown", 100 * 1024, 100 * 1024, 0},
                      ReadLimitCase{"OneByteOver", 100 * 1024 + 1, 0, EFBIG},
                      ReadLimitCase{"GrewPastTheHint", 300 * 1024, 10, EFBIG},
                      ReadLimitCase{"FarOver", 4 << 20, 0, EFBIG}),
    [](const ::testing::TestParamInfo<ReadLimitCase>& info) { return info.param.label; });

struct OpenErrorCase {
  std::string label;
  std::string relative;
  std::string cause;
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.label; }

class OpenFileError : public ::testing::TestWithParam<OpenErrorCase> {};

// Every case runs against the same small tree, one folder and one file, and picks its path
// relative to it.
TEST_P(OpenFileError, FailsWithTheSystemErrorText) {
  TempDir dir;
  testing::make_dir(dir / "folder");
  testing::write_file(dir / "file.md", "x");
  std::string path = dir / GetParam().relative;
  auto opened = open_file(path);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Cannot read " + path + ": " + GetParam().cause);
}

// Quotes and spaces in the path must appear in the message as they are, without escaping.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFileError,
    ::testing::Values(OpenErrorCase{"AFolder", "folder", "Is a directory (os error 21)"},
                      OpenErrorCase{"Missing", "missing.md",
                                    "No such file or directory (os error 2)"},
                      OpenErrorCase{"BelowAFile", "file.md/x.md", "Not a directory (os error 20)"},
                      OpenErrorCase{"PathWithSpacesAndQuotes", "my \"plan\" 'v2'.md",
                                    "No such file or directory (os error 2)"}),
    [](const ::testing::TestParamInfo<OpenErrorCase>& info) { return info.param.label; });

TEST(SaveFile, NamesWithSpacesQuotesAndNewlinesRoundTrip) {
  TempDir dir;
  for (std::string name : {"two words.md", "say \"hi\" it's.md", "line\nbreak.md", " lead.md"}) {
    std::string path = dir / name;
    // Each file holds its own name, so text that came from another file would not match.
    ASSERT_TRUE(save_file(path, "# " + name).ok()) << name;
    auto opened = open_file(path);
    ASSERT_TRUE(opened.ok()) << name;
    EXPECT_EQ(opened.value(), "# " + name);
  }
}

TEST(OpenFile, UnreadableFileIsRefused) {
  TempDir dir;
  std::string path = dir / "secret.md";
  // Others have no rights under 0200, so nobody is denied. Run as root, the open would succeed
  // whatever the bits say.
  testing::write_file(path, "text", 0200);
  auto outcome = testing::run_as_nobody([&] {
    auto opened = open_file(path);
    // Wrapping the failure in Status gives both arms of the conditional one type.
    return opened ? success() : Status(fail(opened.error()));
  });
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "Cannot read " + path + ": Permission denied (os error 13)");
}

// ---- save_file ----

void save_ok(const std::string& path, const std::string& content) {
  Status saved = save_file(path, content);
  EXPECT_TRUE(saved.ok()) << saved.error();
}

TEST(SaveFile, CreatesFileWithModeLessUmask) {
  TempDir dir;
  // A new file asks for 0666, and 0666 less 027 is 0640. The mask is process-wide, so it is
  // restored before the first ASSERT.
  mode_t old_mask = ::umask(027);
  Status saved = save_file(dir / "new.md", "hello");
  ::umask(old_mask);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(testing::read_file(dir / "new.md"), "hello");
  EXPECT_EQ(testing::permission_bits(dir / "new.md"), 0640u);
}

struct OverwriteCase {
  std::string label;
  std::string before;
  std::string after;
};

void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.label; }

class SaveFileOverwrite : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(SaveFileOverwrite, LeavesExactlyTheNewBytes) {
  TempDir dir;
  testing::write_file(dir / "doc.md", GetParam().before);
  save_ok(dir / "doc.md", GetParam().after);
  EXPECT_EQ(testing::read_file(dir / "doc.md"), GetParam().after);
}

// Shorter shows that the old tail is cut off, and Empty that saving nothing still clears the file.
// Large grows from 3 MiB to 5 MiB, with "end" marking that the last bytes arrived.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFileOverwrite,
    ::testing::Values(OverwriteCase{"Shorter", "a long old text\nwith lines\n", "short"},
                      OverwriteCase{"Longer", "old", "a much longer new text\n"},
                      OverwriteCase{"Empty", "old content", ""},
                      OverwriteCase{"BomAndCrLfKept", "x", "\xEF\xBB\xBFone\r\ntwo\r\n"},
                      OverwriteCase{"Large", std::string(3 << 20, 'o'),
                                    std::string(5 << 20, 'n') + "end"}),
    [](const ::testing::TestParamInfo<OverwriteCase>& info) { return info.param.label; });

// Joins the two calls: neither opening nor saving may alter the mark, the CRLFs or the missing
// final newline, or a document would change just by being saved.
TEST(SaveFile, OpenedTextSavesBackByteForByte) {
  TempDir dir;
  const std::string bytes = "\xEF\xBB\xBF# T\xC3\xADtulo\r\n\r\n- item\r\nlast";
  testing::write_file(dir / "in.md", bytes);
  std::string text = open_ok(dir / "in.md");
  save_ok(dir / "out.md", text);
  EXPECT_EQ(testing::read_file(dir / "out.md"), bytes);
}

TEST(SaveFile, KeepsInodeModeOwnerAndHardLinks) {
  TempDir dir;
  std::string path = dir / "doc.md";
  testing::write_file(path, "old text that is long enough", 0600);
  // The second name is what exposes a save by temporary file and rename: that would give doc.md a
  // new inode, leave the old text under other-name.md and drop the link count to 1. The save has
  // to write into the existing file.
  ASSERT_EQ(::link(path.c_str(), (dir / "other-name.md").c_str()), 0);
  struct stat before = testing::stat_of(path);

  save_ok(path, "new");

  struct stat after = testing::stat_of(path);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(testing::read_file(dir / "other-name.md"), "new");
}

TEST(SaveFile, FollowsSymbolicLink) {
  TempDir dir;
  testing::write_file(dir / "real.md", "old");
  // The link text is relative, so it is resolved from the link's own folder and not from the
  // working directory. Renaming a new file over link.md would replace the link and leave real.md
  // old.
  testing::make_symlink("real.md", dir / "link.md");
  save_ok(dir / "link.md", "through the link");
  EXPECT_TRUE(testing::is_symlink(dir / "link.md"));
  EXPECT_EQ(testing::read_file(dir / "real.md"), "through the link");
}

// Creation has to go through the link. An open with O_CREAT and O_EXCL would fail here, since the
// link's name already exists.
TEST(SaveFile, DanglingLinkCreatesTheFileItNames) {
  TempDir dir;
  testing::make_symlink("target.md", dir / "link.md");
  save_ok(dir / "link.md", "created");
  EXPECT_TRUE(testing::is_symlink(dir / "link.md"));
  EXPECT_EQ(testing::read_file(dir / "target.md"), "created");
}

TEST(SaveFile, MissingFolderFailsAndCreatesNothing) {
  TempDir dir;
  std::string path = dir / "no such folder/doc.md";
  Status saved = save_file(path, "text");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Cannot save " + path + ": No such file or directory (os error 2)");
  // Also rules out a created parent folder or a leftover temporary file.
  EXPECT_TRUE(testing::raw_names(dir.path()).empty());
}

TEST(SaveFile, FolderPathFailsAndLeavesFolder) {
  TempDir dir;
  testing::make_dir(dir / "sub");
  testing::write_file(dir / "sub/a.md", "keep");
  Status saved = save_file(dir / "sub", "text");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Cannot save " + (dir / "sub") + ": Is a directory (os error 21)");
  EXPECT_EQ(testing::read_file(dir / "sub/a.md"), "keep");
}

TEST(SaveFile, ReadOnlyFileIsRefusedAndUnchanged) {
  TempDir dir;
  std::string path = dir / "locked.md";
  // Readable by all and writable by none. The text is read back afterwards because a save that
  // emptied the file before failing would also report an error.
  testing::write_file(path, "original", 0444);
  auto outcome = testing::run_as_nobody([&] { return save_file(path, "replacement"); });
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "Cannot save " + path + ": Permission denied (os error 13)");
  EXPECT_EQ(testing::read_file(path), "original");
}

// A save that cannot be completed must not cost the old text. The file-size
// limit stands in for a full disk: both refuse the space the new text needs.
class SaveFileTooLarge : public ::testing::TestWithParam<std::string> {};

TEST_P(SaveFileTooLarge, OldTextSurvivesAFailedSave) {
  TempDir dir(GetParam());
  std::string path = dir / "doc.md";
  // 33 + 2000 = 2033 bytes fit under the limit of 8192 set below, while the 65536 new ones do not.
  // A save that truncated first and wrote afterwards would have lost the old text by the time the
  // write failed.
  const std::string old_text = "the old text, which must survive\n" + std::string(2000, 'o');
  testing::write_file(path, old_text);
  const std::string new_text(64 * 1024, 'n');

  auto limit = [] {
    // The system then reports EFBIG instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit in bytes: growing a file past offset 8192 fails. It is set in the child
    // only, as a lowered hard limit cannot be raised again without privilege and would reach the
    // other tests.
    rlimit small{8192, 8192};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return std::string("setrlimit failed");
    return std::string();
  };
  auto outcome = testing::run_in_child(limit, [&] { return save_file(path, new_text); });
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  EXPECT_FALSE(outcome.ok);
  // This is the system's EFBIG text, not the "larger than 256 MiB" message that open_file gives.
  EXPECT_EQ(outcome.error, "Cannot save " + path + ": File too large (os error 27)");
  EXPECT_EQ(testing::read_file(path), old_text);
}

TEST_P(SaveFileTooLarge, SaveWithinTheLimitStillWorks) {
  TempDir dir(GetParam());
  std::string path = dir / "doc.md";
  // Old and new text both stay below 8192 bytes, so the limit must not matter; this shows that the
  // failure above comes from the size of the new text.
  testing::write_file(path, std::string(6000, 'o'));
  auto limit = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit small{8192, 8192};
    return ::setrlimit(RLIMIT_FSIZE, &small) == 0 ? std::string() : "setrlimit failed";
  };
  auto outcome = testing::run_in_child(limit, [&] { return save_file(path, "short"); });
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  EXPECT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(testing::read_file(path), "short");
}

// Save As onto a full disk: the file this save created is not left behind
// empty; a file that was there before stays, even an empty one.
TEST_P(SaveFileTooLarge, AFileTheFailedSaveCreatedIsRemoved) {
  TempDir dir(GetParam());
  const std::string created = dir / "new.md";
  const std::string existing = dir / "empty.md";
  testing::write_file(existing, "");
  auto limit = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit small{8192, 8192};
    return ::setrlimit(RLIMIT_FSIZE, &small) == 0 ? std::string() : "setrlimit failed";
  };
  const std::string text(64 * 1024, 'n');
  // Both paths fail in the same way and differ only in whether the file was there before the call.
  // Its length cannot settle that, since empty.md has none either, so the save has to know whether
  // it created the file.
  for (const std::string& path : {created, existing}) {
    auto outcome = testing::run_in_child(limit, [&] { return save_file(path, text); });
    ASSERT_TRUE(outcome.ran) << outcome.problem;
    EXPECT_FALSE(outcome.ok) << path;
    EXPECT_EQ(outcome.error, "Cannot save " + path + ": File too large (os error 27)");
  }
  EXPECT_FALSE(testing::exists_nofollow(created));
  EXPECT_EQ(testing::read_file(existing), "");
  // The full listing also catches a stray temporary file under another name.
  EXPECT_EQ(testing::raw_names(dir.path()), std::vector<std::string>{"empty.md"});
}

// Runs the failure cases on both folders, because file systems may differ in how they reserve or
// refuse space. The names are spelled out since a test name cannot contain the slashes of the
// path.
INSTANTIATE_TEST_SUITE_P(FileSystems, SaveFileTooLarge, ::testing::Values("/tmp", "/dev/shm"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "/tmp" ? std::string("Tmp") : "DevShm";
                         });

}  // namespace
}  // namespace penrill::fs_cmds
