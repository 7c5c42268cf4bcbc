// The desktop's recent files, on a list file of each test's own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/gobject_ptr.hpp"
#include "services/recent_service.hpp"

namespace penrill::services {
namespace {

namespace fs = std::filesystem;

// The name is what ties a bookmark to this program: entries written by hand below use the same
// "penrill" in their application element.
const RecentApplication kPenrill{"penrill", "penrill %u"};

// Each test works on a list file in a temporary folder of its own, so the user's real recent files
// are neither read nor changed.
class RecentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display to read GTK's settings from";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/penrill-recent-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    list_ = folder_ / "recently-used.xbel";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Makes a new manager on each call instead of using GTK's shared default one, so a second call
  // has to read the list from disk. The reference g_object_new returns passes to the GRef.
  GRef<GtkRecentManager> manager() const {
    return GRef<GtkRecentManager>::adopt(static_cast<GtkRecentManager*>(
        g_object_new(GTK_TYPE_RECENT_MANAGER, "filename", list_.c_str(), nullptr)));
  }
  fs::path make_file(const std::string& name) const {
    fs::path path = folder_ / name;
    std::ofstream(path) << "# " << name << "\n";
    return path;
  }
  // Percent-encodes the path: "notes one.md" ends in "notes%20one.md". The path must be absolute,
  // as g_filename_to_uri gives null for a relative one.
  static std::string uri(const fs::path& path) {
    GCharPtr text(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return text.get();
  }
  // A list that does not exist yet reads as an empty string, which lets the polling below start
  // before the first write.
  std::string read_list() const {
    std::ifstream stream(list_);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }
  // The manager writes its list a moment after a change, from the main loop.
  std::string list_once_holding(const std::string& text) const {
    std::string xbel;
    // Up to 500 rounds of 10 ms, about five seconds. On a timeout the last content read is
    // returned, so the caller has to search it again and can print it when the check fails.
    for (int waited = 0; waited < 5000; waited += 10) {
      // Passing false keeps the iteration from blocking. The loop goes on until no source is
      // ready, then the file is looked at.
      while (g_main_context_iteration(nullptr, false)) {
      }
      xbel = read_list();
      if (xbel.find(text) != std::string::npos) break;
      g_usleep(10 * 1000);
    }
    return xbel;
  }

  fs::path folder_;
  fs::path list_;
};

TEST_F(RecentFiles, AddedDocumentIsWrittenWithThisProgramAsItsApplication) {
  // The space makes the address differ from the path, so the test covers the encoding on the way
  // in and the decoding on the way out.
  fs::path notes = make_file("notes one.md");
  auto recent = manager();
  ASSERT_TRUE(add_recent(recent.get(), kPenrill, notes.string()));
  std::string xbel = list_once_holding("href=\"" + uri(notes) + "\"");
  EXPECT_NE(xbel.find("href=\"" + uri(notes) + "\""), std::string::npos) << xbel;
  EXPECT_NE(xbel.find("text/markdown"), std::string::npos) << xbel;
  // The command is stored inside single quotes, and the XML writes each quote as &apos;.
  EXPECT_NE(xbel.find("name=\"penrill\" exec=\"&apos;penrill %u&apos;\""), std::string::npos)
      << xbel;

  // Another manager reading the same list (the desktop's file chooser) sees it.
  auto reread = manager();
  EXPECT_EQ(recent_paths(reread.get(), kPenrill, 10), std::vector<std::string>{notes.string()});
  GtkRecentInfo* info = gtk_recent_manager_lookup_item(reread.get(), uri(notes).c_str(), nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(gtk_recent_info_get_mime_type(info), "text/markdown");
  // The lookup hands its caller a reference, which is released here.
  gtk_recent_info_unref(info);
}

TEST_F(RecentFiles, RefusesARelativePath) {
  auto recent = manager();
  Status added = add_recent(recent.get(), kPenrill, "notes.md");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Cannot add notes.md to the recent files: the path is not absolute");
}

// The desktop's list holds other programs' entries, files gone since, and
// addresses that are no files; only this program's existing files are
// offered, by when this program last used them.
TEST_F(RecentFiles, ListsOnlyThisProgramsExistingFilesMostRecentFirst) {
  fs::path older = make_file("older.md");
  fs::path newer = make_file("newer.md");
  fs::path shared = make_file("shared.md");
  fs::path foreign = make_file("foreign.txt");
  // Only the path is built and no file is made, so its bookmark points at nothing.
  fs::path gone = folder_ / "gone.md";
  // The bookmark's own dates are the same for all entries, so only the date beside an
  // application's name can decide the order.
  auto bookmark = [](const std::string& href,
                     const std::vector<std::pair<std::string, std::string>>& apps) {
    std::string text = "<bookmark href=\"" + href +
                       "\" added=\"2026-01-01T00:00:00Z\" modified=\"2026-01-01T00:00:00Z\" "
                       "visited=\"2026-01-01T00:00:00Z\"><info><metadata "
                       "owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/markdown\"/>"
                       "<bookmark:applications>";
    for (const auto& [name, stamp] : apps) {
      text += "<bookmark:application name=\"" + name + "\" exec=\"&apos;" + name +
              " %u&apos;\" modified=\"" + stamp + "\" count=\"1\"/>";
    }
    return text + "</bookmark:applications></metadata></info></bookmark>";
  };
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the list
  // is complete before the manager opens it.
  std::ofstream(list_)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
         "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
         "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">"
      << bookmark(uri(older), {{"penrill", "2026-03-01T10:00:00Z"}})
      << bookmark(uri(foreign), {{"gedit", "2026-06-01T10:00:00Z"}})
      // Another program used it last; this program's own use decides its place.
      << bookmark(uri(shared),
                  {{"penrill", "2026-02-01T10:00:00Z"}, {"gedit", "2026-07-01T10:00:00Z"}})
      << bookmark(uri(gone), {{"penrill", "2026-05-01T10:00:00Z"}})
      << bookmark("https://example.org/remote.md", {{"penrill", "2026-05-02T10:00:00Z"}})
      << bookmark(uri(newer), {{"penrill", "2026-04-01T10:00:00Z"}}) << "</xbel>\n";

  auto recent = manager();
  // By this program's dates: newer in April, older in March, shared in February despite gedit's
  // use in July. gone.md and the https address, both from May, are left out, and foreign.txt has
  // no penrill entry.
  EXPECT_EQ(recent_paths(recent.get(), kPenrill, 10),
            (std::vector<std::string>{newer.string(), older.string(), shared.string()}));
  // The limit counts offered files only. Were it applied before the filtering, the two May entries
  // would take both places and nothing would be left.
  EXPECT_EQ(recent_paths(recent.get(), kPenrill, 2),
            (std::vector<std::string>{newer.string(), older.string()}));
  // No bookmark names "other", so a program without entries gets an empty list.
  EXPECT_TRUE(recent_paths(recent.get(), {"other", "other %u"}, 10).empty());
}

}  // namespace
}  // namespace penrill::services
