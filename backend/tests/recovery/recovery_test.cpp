/*
 * Checks how unsaved text is kept in one recovery file per running instance and handed over once
 * that instance has ended. An instance is identified by boot, process id and start time, and these
 * parts also appear in the file names. A Store writes its own copy, claims its own and those of
 * ended instances, and then restores or discards what it claimed. The tests play several instances
 * in one process by giving stores different identities; a forked child serves where another live
 * process is needed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "recovery/recovery_store.hpp"

namespace penrill::recovery {
namespace {

namespace fs = std::filesystem;

// A temporary root removed with everything in it at the end. The path lies three levels below the
// root and is not created here, so a store has to make the missing folders itself on its first
// write.
class Folder {
 public:
  Folder() {
    // Must be a writable array, because mkdtemp replaces the six X characters in place.
    char name[] = "/tmp/penrill-recovery-XXXXXX";
    root_ = ::mkdtemp(name);
  }
  ~Folder() { fs::remove_all(root_); }
  std::string path() const { return root_ + "/state/penrill/recovery"; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// A folder that does not exist counts as empty; the directory iterator would throw for it. The set
// makes comparisons independent of the listing order.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A file that cannot be opened gives an empty string, which record_from_json refuses, so a missing
// copy still shows up as a failure in the callers.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t mode_of(const std::string& path) {
  struct stat status;
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  // Drops the file type bits, so that the result can be compared directly with a mode such as
  // 0600.
  return status.st_mode & 07777;
}

// A second running process, standing for another instance of the program
// until it is killed.
class OtherProcess {
 public:
  OtherProcess() {
    pid_ = ::fork();
    // The child must never return into the test run, or it would carry on with the parent's tests.
    // It waits for a signal and leaves through _exit, which skips the exit handlers and buffers
    // copied from the parent.
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~OtherProcess() { end(); }
  pid_t pid() const { return pid_; }
  // Waiting for the child matters as much as killing it: until it is reaped, a zombie still holds
  // the process id. Setting the id to -1 makes a second call, such as the destructor's, do
  // nothing. The guard also keeps -1 away from kill, where it would address every process that may
  // be signalled.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

Instance ended_instance() {
  // This process's own id with another start time never ran.
  Instance ended = this_instance();
  // Each call gives the same identity, so a test that needs two ended instances has to change one
  // of them further.
  ended.start_ticks += 12345;
  return ended;
}

// All three parts must match for an instance to count as running. Process ids are reused, so the
// id alone could point to an unrelated later process.
TEST(Instances, ThisProcessRunsAndAnotherStartTimeOrBootDoesNot) {
  Instance self = this_instance();
  EXPECT_EQ(self.boot_id.size(), 32u);
  EXPECT_EQ(self.pid, ::getpid());
  EXPECT_TRUE(instance_running(self));
  EXPECT_FALSE(instance_running(ended_instance()));
  Instance other_boot = self;
  other_boot.boot_id = std::string(32, '0');
  EXPECT_FALSE(instance_running(other_boot));
  Instance gone = self;
  gone.pid = 0x3ffffff;  // beyond the largest process id Linux hands out
  EXPECT_FALSE(instance_running(gone));
}

TEST(Records, RoundTripWithAndWithoutPath) {
  // The quotes, line breaks and non-ASCII letters have to survive JSON escaping unchanged.
  Record titled{"/home/u/notes/plan \"a\".md", "# Plan\n\nünïcode ✓\n", "f1:1:2:3:4:5:1:6"};
  auto back = record_from_json(record_to_json(titled));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path, titled.path);
  EXPECT_EQ(back->text, titled.text);
  EXPECT_EQ(back->baseline, titled.baseline);

  // Absent values must come back absent and not as empty strings: a record without a path is an
  // untitled document. Its empty text is still valid.
  Record untitled{std::nullopt, "", std::nullopt};
  back = record_from_json(record_to_json(untitled));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->path);
  EXPECT_EQ(back->text, "");
  EXPECT_FALSE(back->baseline);

  // The text is the one required part: an object with only a path is refused, and so is one whose
  // text is a number.
  for (const char* broken : {"", "{", "[]", "{\"path\":\"/a\"}", "{\"text\":5}"}) {
    EXPECT_FALSE(record_from_json(broken)) << broken;
  }
}

TEST(Store, WritesAPrivateFileAtomicallyAndRemovesIt) {
  Folder folder;
  Store store(folder.path(), this_instance());
  ASSERT_TRUE(store.write(Record{"/tmp/a.md", "first", std::nullopt}));
  EXPECT_EQ(mode_of(store.own_file()), 0600);
  EXPECT_EQ(mode_of(folder.path()), 0700);
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{fs::path(store.own_file()).filename()});

  // One MiB, written over the first short copy, so the whole text must arrive and replace the old
  // one.
  std::string large(1 << 20, 'x');
  ASSERT_TRUE(store.write(Record{std::nullopt, large, std::nullopt}));
  auto record = record_from_json(read_all(store.own_file()));
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->path);
  EXPECT_EQ(record->text, large);
  // No temporary file is left beside it.
  EXPECT_EQ(names_in(folder.path()).size(), 1u);

  ASSERT_TRUE(store.remove());
  EXPECT_TRUE(names_in(folder.path()).empty());
  EXPECT_TRUE(store.remove()) << "removing a copy that is not there is no failure";
}

TEST(Store, WriteFailureNamesTheFolderAndTheCause) {
  Folder folder;
  // Only the parent is created, so that a plain file can take the place of the recovery folder
  // itself.
  fs::create_directories(fs::path(folder.path()).parent_path());
  std::ofstream(folder.path()) << "a file where the folder should be";
  Store store(folder.path(), this_instance());
  auto written = store.write(Record{std::nullopt, "text", std::nullopt});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "Cannot keep a recovery copy in " + folder.path() + ": Not a directory (os error 20)");
}

TEST(Store, RunningInstancesNeverTakeEachOthersCopies) {
  Folder folder;
  OtherProcess other;
  auto other_instance = running_instance(other.pid());
  ASSERT_TRUE(other_instance);
  // The store acts for the child process, although all its calls are made from this one. What
  // protects its copy is that the child is alive.
  Store theirs(folder.path(), *other_instance);
  Store mine(folder.path(), this_instance());
  ASSERT_TRUE(theirs.write(Record{"/docs/theirs.md", "their text", "f1:0:0:0:0:0:0:0"}));
  ASSERT_TRUE(mine.write(Record{"/docs/mine.md", "my text", std::nullopt}));

  // Each takes its own copy only (as a page that starts anew would).
  auto own = mine.claim_leftovers();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].record.text, "my text");
  own = theirs.claim_leftovers();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].record.text, "their text");
  // Claiming moves a copy to another name and does not delete it, so both files remain.
  EXPECT_EQ(names_in(folder.path()).size(), 2u);

  // Once the child is gone, its copy is free to take, although it had been claimed under the
  // child's identity before. The copy this store claimed earlier is not offered again, which
  // leaves exactly one.
  other.end();
  auto leftovers = mine.claim_leftovers();
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].record.path, "/docs/theirs.md");
  EXPECT_EQ(leftovers[0].record.text, "their text");
  EXPECT_EQ(leftovers[0].record.baseline, "f1:0:0:0:0:0:0:0");
  // Claimed under this instance's name: a third instance starting now sees
  // a copy of a running instance and leaves it.
  EXPECT_FALSE(fs::exists(theirs.own_file()));
  Store third(folder.path(), ended_instance());
  EXPECT_TRUE(third.claim_leftovers().empty());
  EXPECT_TRUE(mine.claim_leftovers().empty()) << "a claimed copy is offered once";
}

TEST(Store, ClaimsOldestFirstAndRestoresOrDiscards) {
  Folder folder;
  Instance first = ended_instance();
  Instance second = ended_instance();
  // Keeps the two identities apart; otherwise both stores would write to the same file.
  second.start_ticks += 1;
  ASSERT_TRUE(Store(folder.path(), first).write(Record{"/a.md", "older", std::nullopt}));
  // Gives the two copies clearly different write times, since the older one is expected first.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(Store(folder.path(), second).write(Record{std::nullopt, "newer", std::nullopt}));
  // A copy nobody can read and a stray file are left alone.
  std::ofstream(folder.path() + "/" + first.boot_id + "-1-1.json") << "{ not json";
  std::ofstream(folder.path() + "/notes.txt") << "not ours";

  Store mine(folder.path(), this_instance());
  auto leftovers = mine.claim_leftovers();
  ASSERT_EQ(leftovers.size(), 2u);
  EXPECT_EQ(leftovers[0].record.text, "older");
  EXPECT_EQ(leftovers[1].record.text, "newer");
  EXPECT_TRUE(fs::exists(folder.path() + "/notes.txt"));
  EXPECT_TRUE(fs::exists(folder.path() + "/" + first.boot_id + "-1-1.json"));

  // Restoring makes the claimed text this instance's own copy again, with the same private mode as
  // a written one.
  ASSERT_TRUE(mine.restore(leftovers[1].id));
  auto restored = record_from_json(read_all(mine.own_file()));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->text, "newer");
  EXPECT_EQ(mode_of(mine.own_file()), 0600);
  ASSERT_TRUE(mine.discard(leftovers[0].id));
  EXPECT_FALSE(fs::exists(folder.path() + "/" + leftovers[0].id));

  // Only this instance's claims can be restored or discarded.
  for (std::string id : {std::string("../../etc/passwd"), std::string("notes.txt"),
                         fs::path(mine.own_file()).filename().string(), leftovers[0].id + "x"}) {
    // Refused are a path that climbs out, a stray file, the store's own current copy, and a
    // claimed id with one character added. Ids are used as file names in the folder, so only exact
    // ids from a claim may pass. The checks after the loop show that nothing was deleted on the
    // way.
    EXPECT_FALSE(mine.discard(id)) << id;
    EXPECT_FALSE(mine.restore(id)) << id;
  }
  EXPECT_TRUE(fs::exists(mine.own_file()));
  EXPECT_TRUE(fs::exists(folder.path() + "/notes.txt"));
}

// A restarted page has lost its text while the process lives on. The copy is moved away from the
// own file name, which leaves that name free for new writes, and it is handed out only once.
TEST(Store, OwnCopyIsALeftoverForANewPageOfThisInstance) {
  Folder folder;
  Store mine(folder.path(), this_instance());
  ASSERT_TRUE(mine.write(Record{"/docs/a.md", "kept before the page restarted", std::nullopt}));
  auto leftovers = mine.claim_leftovers();
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].record.text, "kept before the page restarted");
  EXPECT_FALSE(fs::exists(mine.own_file()));
  EXPECT_TRUE(mine.claim_leftovers().empty());
}

TEST(Store, RemovesTemporaryFilesOfEndedInstancesOnly) {
  Folder folder;
  // No store writes in this test, so the folder has to be made before the files are placed in it.
  fs::create_directories(folder.path());
  Store mine(folder.path(), this_instance());
  Instance ended = ended_instance();
  std::string ended_temp = ".tmp-" + ended.boot_id + "-" + std::to_string(ended.pid) + "-" +
                           std::to_string(ended.start_ticks) + "-Ab12Cd";
  Instance self = this_instance();
  std::string own_temp = ".tmp-" + self.boot_id + "-" + std::to_string(self.pid) + "-" +
                         std::to_string(self.start_ticks) + "-Xy34Zw";
  std::ofstream(folder.path() + "/" + ended_temp) << "partial";
  std::ofstream(folder.path() + "/" + own_temp) << "being written";

  // This store carries the identity of an ended instance, so to it the second temporary file
  // belongs to somebody else who is still running and may be in the middle of a write.
  Store(folder.path(), ended_instance()).claim_leftovers();
  EXPECT_TRUE(fs::exists(folder.path() + "/" + own_temp)) << "a running instance's temporary file";
  mine.claim_leftovers();
  EXPECT_FALSE(fs::exists(folder.path() + "/" + ended_temp));
  EXPECT_TRUE(fs::exists(folder.path() + "/" + own_temp));
}

}  // namespace
}  // namespace penrill::recovery
