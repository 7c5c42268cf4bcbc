/*
 * Checks how the settings store reads, validates and saves its key file, using real files under a
 * temporary folder. Most cases write a file by hand, open a store on it, change a setting, then
 * open a second store on the same path to see what reached the disk. Failed saves must leave the
 * value in memory, the file and the observers as they were. Cases that depend on folder modes run
 * the store in an unprivileged child, because root would ignore those modes.
 */
#include "settings/settings_store.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/known_settings.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using penrill::settings::SettingsStore;
namespace files = penrill::fs_cmds::testing;

namespace {

// Has to be the user that run_as_nobody's child runs as, since hand_to_child gives the files to
// this id.
constexpr uid_t kNobody = 65534;

// Gives each test a new root folder and a settings path two folders below it. Neither folder nor
// the file exists at the start, so a test that writes nothing sees a first start.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/penrill-settings-XXXXXX";
    root_ = mkdtemp(pattern);
    path_ = (root_ / "config" / "penrill" / "settings.ini").string();
  }
  void TearDown() override {
    std::error_code ignored;
    // A test may leave config without write permission, which would keep an ordinary user from
    // deleting what is in it. Errors are ignored because config may never have been made.
    fs::permissions(root_ / "config", fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  // Replaces the whole file with the text, making the folders first if needed.
  void write(const std::string& text) {
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_) << text;
  }
  std::string read() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Gives the folder to the user the unprivileged child runs as, so that
  // only the modes set by a case keep it from writing.
  void hand_to_child() const {
    // Only root can give files away. For any other user the files keep their owner.
    if (geteuid() != 0) return;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    // The iterator yields what is below the root folder but not the folder itself. Files made
    // after this call are not handed over, so a case calls it once its files are in place.
    ASSERT_EQ(lchown(root_.c_str(), kNobody, kNobody), 0);
  }
  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits, so a folder with mode 0700 compares equal to 0700.
    return info.st_mode & 07777;
  }

  fs::path root_;
  std::string path_;
};

TEST_F(SettingsStoreTest, ReadsDefaultsStoredValuesAndWarnsOnceForWhatItCannotUse) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    json scheme;
    json zoom;
    bool warned;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, "system", 1, false},
      {"stored values", "[appearance]\ncolor-scheme=dark\n[view]\nzoom=1.5\n", "dark", 1.5, false},
      {"not a key file", "this is not = a [key file\n\x01", "system", 1, true},
      {"value out of range", "[view]\nzoom=9\n[appearance]\ncolor-scheme=light\n", "light", 1,
       true},
      {"unknown choice", "[appearance]\ncolor-scheme=purple\n", "system", 1, true},
      {"number that is not one", "[view]\nzoom=large\n", "system", 1, true},
      {"keys of a newer version", "[spelling]\nlanguage=de\n[view]\nzoom=2\n", "system", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file, so that "missing file" and the defaults are not affected
    // by it.
    fs::remove_all(root_ / "config");
    if (c.file) write(*c.file);
    SettingsStore store(path_);
    // A value that cannot be used costs only itself: in "value out of range" zoom=9 falls back to
    // 1, while the light scheme from the same file is kept.
    EXPECT_EQ(store.get("appearance.color-scheme").value(), c.scheme);
    // JSON numbers compare by value across integer and floating types, so an expected 1 also
    // matches 1.0.
    EXPECT_EQ(store.get("view.zoom").value(), c.zoom);
    // Unknown keys, as in the last case, give no warning. A warning is for text that cannot be
    // parsed or a known setting with an unusable value.
    EXPECT_EQ(store.load_warning().has_value(), c.warned);
    if (c.warned) {
      EXPECT_NE(store.load_warning()->find(path_), std::string::npos);
    }
    // Reading never writes.
    if (c.file) {
      EXPECT_EQ(read(), *c.file);
    }
    // With no file given, reading the defaults must not create one either.
    EXPECT_EQ(fs::exists(path_), c.file.has_value());
  }
}

TEST_F(SettingsStoreTest, RejectsUnknownKeysAndBadValuesWithoutWriting) {
  write("[view]\nzoom=2\n");
  SettingsStore store(path_);
  struct Case {
    const char* key;
    json value;
    const char* message;
  };
  // The messages show the refused value as JSON, so the string "2" keeps its quotes and is told
  // apart from the number 2.
  const Case cases[] = {
      {"view.colour", 1, "there is no setting named \"view.colour\""},
      {"", 1, "there is no setting named \"\""},
      {"view.zoom", 0.25, "the setting \"view.zoom\" takes a number from 0.5 to 3, not 0.25"},
      {"view.zoom", "2", "the setting \"view.zoom\" takes a number from 0.5 to 3, not \"2\""},
      {"appearance.color-scheme", "Dark",
       "the setting \"appearance.color-scheme\" takes \"system\", \"light\" or \"dark\", not "
       "\"Dark\""},
      {"window.width", 800.5,
       "the setting \"window.width\" takes a whole number from 200 to 32767, not 800.5"},
      {"window.maximized", 1, "the setting \"window.maximized\" takes true or false, not 1"},
      // The key file's list separator inside a name would split it in two.
      {"spelling.languages", json::array({"en_US", "de;DE"}),
       "the setting \"spelling.languages\" takes a list of at most 32 names made of letters, "
       "digits, \"_\" and \"-\", not [\"en_US\",\"de;DE\"]"},
      {"spelling.languages", "en_US",
       "the setting \"spelling.languages\" takes a list of at most 32 names made of letters, "
       "digits, \"_\" and \"-\", not \"en_US\""},
      {"spelling.languages", json::array({""}),
       "the setting \"spelling.languages\" takes a list of at most 32 names made of letters, "
       "digits, \"_\" and \"-\", not [\"\"]"},
      {"view.sidebar", "tree",
       "the setting \"view.sidebar\" takes \"files\" or \"outline\", not \"tree\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto status = store.set(c.key, c.value);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.message);
  }
  // Compared as a whole: one refused change that still saved the file could alter its text.
  EXPECT_EQ(read(), "[view]\nzoom=2\n");
  EXPECT_EQ(store.get("view.zoom").value(), 2);
  // An unknown name is an error when read too, not a null or a default.
  EXPECT_FALSE(store.get("nope").ok());
}

TEST_F(SettingsStoreTest, WritesAtomicallyWithPrivateModesAndKeepsForeignKeys) {
  write("# mine\n[spelling]\nlanguage=de\n");
  fs::permissions(fs::path(path_).parent_path(), fs::perms::owner_all);
  std::vector<std::pair<std::string, json>> heard;
  SettingsStore store(path_);
  store.observe([&](std::string_view name, const json& value) { heard.emplace_back(name, value); });
  // Held open, the old file keeps its inode: the new file cannot reuse it.
  std::ifstream old_file(path_);
  // The inode number shows whether the later file is a new one or the old one written over.
  struct stat old_info {};
  ASSERT_EQ(stat(path_.c_str(), &old_info), 0);

  ASSERT_TRUE(store.set("appearance.color-scheme", "dark").ok());
  ASSERT_TRUE(store.set("view.zoom", 1.25).ok());
  ASSERT_TRUE(store.set("window.maximized", true).ok());

  struct stat info {};
  stat(path_.c_str(), &info);
  EXPECT_NE(info.st_ino, old_info.st_ino) << "the file is replaced, not rewritten in place";
  // The mode is checked on a file that already existed, made by the test with default permissions,
  // so a save must narrow it and not copy it.
  EXPECT_EQ(mode_of(path_), 0600u);
  std::string text = read();
  EXPECT_NE(text.find("# mine"), std::string::npos);
  EXPECT_NE(text.find("language=de"), std::string::npos);
  EXPECT_NE(text.find("color-scheme=dark"), std::string::npos);
  // One call for each successful change, in the order of the changes, so index 1 is the zoom.
  EXPECT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[1], (std::pair<std::string, json>{"view.zoom", 1.25}));

  // A second start reads what was written.
  SettingsStore again(path_);
  EXPECT_FALSE(again.load_warning());
  EXPECT_EQ(again.get("appearance.color-scheme").value(), "dark");
  EXPECT_EQ(again.get("view.zoom").value(), 1.25);
  EXPECT_EQ(again.get("window.maximized").value(), true);
  // The width was never set, so this is its fallback value.
  EXPECT_EQ(again.get("window.width").value(), 1100);
}

// Both folders are missing here, so the first save has to make them, and each level has to be
// private, not just the last one.
TEST_F(SettingsStoreTest, MakesItsFoldersPrivate) {
  SettingsStore store(path_);
  ASSERT_TRUE(store.set("view.zoom", 0.5).ok());
  EXPECT_EQ(mode_of(root_ / "config"), 0700u);
  EXPECT_EQ(mode_of(root_ / "config" / "penrill"), 0700u);
  EXPECT_EQ(mode_of(path_), 0600u);
}

TEST_F(SettingsStoreTest, MalformedFileIsReplacedOnlyWhenASettingChanges) {
  // The group header is never closed, so the text does not parse as a key file and its zoom=2 is
  // not taken over.
  write("[view\nzoom=2\n");
  SettingsStore store(path_);
  ASSERT_TRUE(store.load_warning());
  // Opening the store only warns. The unreadable text stays on disk until a change is saved, and
  // the file written then loads without a warning.
  EXPECT_EQ(read(), "[view\nzoom=2\n");
  ASSERT_TRUE(store.set("view.zoom", 1.5).ok());
  SettingsStore again(path_);
  EXPECT_FALSE(again.load_warning());
  EXPECT_EQ(again.get("view.zoom").value(), 1.5);
}

// The store in a child that runs as an unprivileged user when the tests run
// as root (root ignores the modes these cases rely on). The child returns the
// store's answer to the change; what it finds wrong besides starts "check:".
TEST_F(SettingsStoreTest, UnwritableFolderGivesAMessageAndLosesNothing) {
  write("[view]\nzoom=2\n");
  fs::path folder = fs::path(path_).parent_path();
  // The folder can still be listed and entered, so the file is readable, but no new file can be
  // made in it. Since a save puts a new file in the old one's place, this is enough to make it
  // fail.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  hand_to_child();
  auto outcome = files::run_as_nobody([&]() -> penrill::Status {
    SettingsStore store(path_);
    if (store.load_warning()) return penrill::fail("check: the file was not read");
    bool heard = false;
    store.observe([&](std::string_view, const json&) { heard = true; });
    penrill::Status status = store.set("view.zoom", 3);
    // The file's 2 must still be the value in memory: a store that took the 3 before saving would
    // now disagree with its file.
    if (store.get("view.zoom").value() != 2) return penrill::fail("check: the value changed");
    if (heard) return penrill::fail("check: a change that was not saved was announced");
    return status;
  });
  // Reopened before the first ASSERT, which would leave the test on failure. TearDown restores
  // only config, not this folder inside it.
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  ASSERT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.error.starts_with("the settings could not be saved: ")) << outcome.error;
  EXPECT_EQ(outcome.error.find('\n'), std::string::npos);
  EXPECT_EQ(read(), "[view]\nzoom=2\n");
  // The next change, once the folder is writable, still keeps the other values.
  SettingsStore store(path_);
  // This store read zoom=2 when it was opened, and saving another setting must carry that value
  // along.
  ASSERT_TRUE(store.set("appearance.color-scheme", "light").ok());
  SettingsStore again(path_);
  EXPECT_EQ(again.get("view.zoom").value(), 2);
  EXPECT_EQ(again.get("appearance.color-scheme").value(), "light");
}

TEST_F(SettingsStoreTest, FolderThatCannotBeMadeGivesAMessage) {
  fs::create_directories(root_ / "config");
  // The missing penrill folder would have to be made inside config, which now refuses new entries.
  // TearDown gives the permission back.
  fs::permissions(root_ / "config", fs::perms::owner_read | fs::perms::owner_exec);
  hand_to_child();
  auto outcome = files::run_as_nobody([&]() -> penrill::Status {
    SettingsStore store(path_);
    penrill::Status status = store.set("view.zoom", 2);
    // No file exists, so the value to keep is the fallback 1, not one that was stored.
    if (store.get("view.zoom").value() != 1) return penrill::fail("check: the value changed");
    return status;
  });
  ASSERT_TRUE(outcome.ran) << outcome.problem;
  ASSERT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("could not be made"), std::string::npos) << outcome.error;
  EXPECT_FALSE(fs::exists(root_ / "config" / "penrill"));
}

// Holds for the superuser too: no mode keeps it from writing, a file where the
// folder should be does.
TEST_F(SettingsStoreTest, FileInPlaceOfTheFolderGivesAMessageAndChangesNothing) {
  fs::create_directories(root_ / "config");
  // A regular file takes the name the folder needs, so the folder cannot be made and no settings
  // file can exist below it.
  std::ofstream(root_ / "config" / "penrill") << "not a folder";
  SettingsStore store(path_);
  auto status = store.set("view.zoom", 2);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("could not be made"), std::string::npos) << status.error();
  EXPECT_EQ(store.get("view.zoom").value(), 1);
}

// The new file cannot take the old one's place (a folder stands there): the
// write fails after the new file was made, and nothing is left behind.
TEST_F(SettingsStoreTest, FailedReplaceLeavesNoTemporaryFile) {
  // Makes a folder at the settings path itself, with another folder inside. A file cannot be
  // renamed over a folder, so the save gets as far as its last step.
  fs::create_directories(fs::path(path_) / "in-the-way");
  SettingsStore store(path_);
  // A folder in place of the file is not a first start: it cannot be read, so the store warns and
  // uses the fallbacks.
  EXPECT_TRUE(store.load_warning());
  auto status = store.set("view.zoom", 2);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("the settings could not be saved: ")) << status.error();
  EXPECT_EQ(store.get("view.zoom").value(), 1);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(path_).parent_path())) {
    ++entries;
  }
  // The one entry is the folder at the settings path. A temporary file left over would make it
  // two.
  EXPECT_EQ(entries, 1u);
  EXPECT_TRUE(fs::exists(fs::path(path_) / "in-the-way"));
}

TEST(KnownSettings, EveryFallbackPassesItsOwnCheck) {
  for (const auto& setting : penrill::settings::known_settings()) {
    SCOPED_TRACE(std::string(setting.name));
    // The first and the last dot being the same means there is at most one. The next check is
    // needed because a name without a dot gives npos for both. The dot parts group from key:
    // view.zoom is zoom under [view].
    EXPECT_EQ(setting.name.find('.'), setting.name.rfind('.'));
    EXPECT_NE(setting.name.find('.'), std::string_view::npos);
    // A fallback is used without a stored value to check, so one outside its own range would be
    // returned by get yet refused by set.
    EXPECT_FALSE(penrill::settings::value_problem(setting, fallback_value(setting)));
  }
}

}  // namespace

TEST_F(SettingsStoreTest, KeepsAListOfDictionariesAcrossARestart) {
  {
    // The block ends this store before the next one opens, so the values below can only come from
    // the file.
    SettingsStore store(path_);
    EXPECT_EQ(store.get("spelling.languages").value(), json::array());
    EXPECT_EQ(store.get("spelling.check").value(), true);
    ASSERT_TRUE(store.set("spelling.languages", json::array({"de_DE", "en-GB"})).ok());
    ASSERT_TRUE(store.set("spelling.check", false).ok());
  }
  SettingsStore again(path_);
  EXPECT_FALSE(again.load_warning().has_value());
  EXPECT_EQ(again.get("spelling.languages").value(), json::array({"de_DE", "en-GB"}));
  EXPECT_EQ(again.get("spelling.check").value(), false);
  ASSERT_TRUE(again.set("spelling.languages", json::array()).ok());
  // An empty list has to replace the stored one. If saving it changed nothing on disk, this new
  // store would still read the two names.
  EXPECT_EQ(SettingsStore(path_).get("spelling.languages").value(), json::array());
  // A list edited by hand into something else is not used.
  write("[spelling]\nlanguages=en_US;x y;\n");
  SettingsStore edited(path_);
  // "x y" holds a space, which no name may have. The list is judged as a whole, so en_US is
  // dropped with it and the empty fallback is used.
  EXPECT_EQ(edited.get("spelling.languages").value(), json::array());
  EXPECT_TRUE(edited.load_warning().has_value());
}
