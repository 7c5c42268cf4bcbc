// The web context's checking as the settings and the installed dictionaries
// make it, and what the page is told about the dictionaries.
#include "spelling/spelling_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/gobject_ptr.hpp"
#include "shell/responder.hpp"
#include "spelling/dictionaries.hpp"

namespace penrill::spelling {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Tags = std::vector<std::string>;

class FakeApp final : public shell::AppHandle {
 public:
  void spawn(std::function<void()>) override {}
  void emit(const std::string&, const std::string&) override {}
  void focus_window(const std::string&) override {}
};

class SpellingServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("penrill-spelling-" + std::to_string(::getpid()));
    store_.emplace((folder_ / "settings.ini").string());
    context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Starts the service as the shell does: initialised, then the web
  // context, then attached to the view (none here).
  void start(Tags installed, Tags locale_names) {
    service_.emplace(*store_, std::move(installed), std::move(locale_names));
    ASSERT_TRUE(service_->initialize(context_info_));
    service_->web_context_created(context_.get());
    service_->attach();
  }

  bool checking() const { return webkit_web_context_get_spell_checking_enabled(context_.get()); }
  Tags languages() const {
    Tags tags;
    for (const char* const* tag = webkit_web_context_get_spell_checking_languages(context_.get());
         tag && *tag; ++tag) {
      tags.emplace_back(*tag);
    }
    return tags;
  }

  json dictionaries() {
    const shell::Operation* operation = operations_.find("spelling.dictionaries");
    if (!operation) return nullptr;
    std::optional<shell::Reply> reply;
    (*operation)(json::object(),
                 shell::Responder([&reply](shell::Reply answer) { reply = std::move(answer); }));
    if (!reply || !reply->ok) return nullptr;
    return json::parse(reply->body);
  }

  fs::path folder_;
  std::optional<settings::SettingsStore> store_;
  GRef<WebKitWebContext> context_;
  shell::Config config_;
  FakeApp app_;
  shell::OperationRegistry operations_;
  shell::ServiceContext context_info_{config_, app_, operations_, [] { return nullptr; }};
  std::optional<SpellingService> service_;
};

// With this system's dictionaries (the set-up installs hunspell-en-us):
// WebKit keeps only languages it has a dictionary for, so what it reports
// back is what is really checked.
TEST_F(SpellingServiceTest, ChecksWithAnInstalledDictionaryAndFollowsTheSettings) {
  Tags installed = installed_dictionaries();
  ASSERT_NE(std::find(installed.begin(), installed.end(), "en_US"), installed.end())
      << "hunspell-en-us is not installed";
  // A German desktop without a German dictionary: English rather than nothing.
  start(installed, {"de_DE.UTF-8", "de_DE", "de", "C"});
  EXPECT_TRUE(checking());
  EXPECT_EQ(languages(), Tags{"en_US"});

  ASSERT_TRUE(store_->set("spelling.check", false).ok());
  EXPECT_FALSE(checking());
  ASSERT_TRUE(store_->set("spelling.check", true).ok());
  EXPECT_TRUE(checking());
  // A chosen dictionary that is not installed does not leave it checking nothing.
  ASSERT_TRUE(store_->set("spelling.languages", json::array({"xx_YY"})).ok());
  EXPECT_TRUE(checking());
  EXPECT_EQ(languages(), Tags{"en_US"});

  json answer = dictionaries();
  EXPECT_NE(std::find(answer["dictionaries"].begin(), answer["dictionaries"].end(),
                      json{{"tag", "en_US"}, {"name", "English (United States)"}}),
            answer["dictionaries"].end());
  EXPECT_EQ(answer["fromDesktop"], json::array({"en_US"}));
}

TEST_F(SpellingServiceTest, WithoutAnyDictionaryNothingIsChecked) {
  start({}, {"en_US.UTF-8", "en_US", "en", "C"});
  EXPECT_FALSE(checking());
  ASSERT_TRUE(store_->set("spelling.check", true).ok());
  EXPECT_FALSE(checking()) << "turning checking on cannot check without a dictionary";
  json answer = dictionaries();
  EXPECT_EQ(answer["dictionaries"], json::array());
  EXPECT_EQ(answer["package"], "hunspell-en-us");
}

}  // namespace
}  // namespace penrill::spelling
