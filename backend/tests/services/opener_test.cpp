// The application the editor opens for the user, started for real: a handler
// of a scheme of its own, found through private XDG folders, that writes its
// environment to a file.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "services/opener_service.hpp"
#include "shell/responder.hpp"

namespace penrill::services {
namespace {

using shell::AppHandle;
using shell::Config;
using shell::EnvironmentSetting;
using shell::Operation;
using shell::OperationRegistry;
using shell::Reply;
using shell::Responder;
using shell::ServiceContext;

namespace fs = std::filesystem;

TEST(OpenTarget, AcceptsAnyNonEmptyTargetWithoutANulByte) {
  EXPECT_EQ(open_refusal("/home/user/picture.png"), std::nullopt);
  EXPECT_EQ(open_refusal("https://example.org"), std::nullopt);
  // A newline is a legal byte of a file name.
  EXPECT_EQ(open_refusal("/home/user/two\nlines.png"), std::nullopt);
  // Long enough to overflow the stack of a recursive pattern matcher.
  EXPECT_EQ(open_refusal("/" + std::string(100000, 'a')), std::nullopt);

  EXPECT_EQ(open_refusal(""), "Not allowed to open an empty path");
  using namespace std::string_literals;
  EXPECT_EQ(open_refusal("/home/user/a.png\0.md"s),
            "Cannot open /home/user/a.png\0.md"s + ": file name contained an unexpected NUL byte");
}

class FakeApp final : public AppHandle {
 public:
  void spawn(std::function<void()>) override {}
  void emit(const std::string&, const std::string&) override {}
  void focus_window(const std::string&) override {}
};

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read_file(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class OpenedApplication : public testing::Test {
 protected:
  // GIO reads the XDG folders once per process: they are set before its
  // first use, for every test here.
  static void SetUpTestSuite() {
    folder_ =
        new fs::path(fs::temp_directory_path() / ("penrill-opener-" + std::to_string(::getpid())));
    fs::create_directories(*folder_);
    fs::path probe = *folder_ / "probe.sh";
    // The address's path names the file the environment goes to.
    write_file(probe,
               "#!/bin/sh\nout=\"" + folder_->string() +
                   "/${1#penrill-probe:}\"\nenv > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
    fs::permissions(probe, fs::perms::owner_all);
    write_file(*folder_ / "data/applications/penrill-probe.desktop",
               "[Desktop Entry]\nType=Application\nName=Probe\nNoDisplay=true\n"
               "Exec=" +
                   probe.string() +
                   " %u\n"
                   "MimeType=x-scheme-handler/penrill-probe;\n");
    write_file(*folder_ / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/penrill-probe=penrill-probe.desktop\n");
    ::setenv("XDG_DATA_HOME", (*folder_ / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (*folder_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (*folder_ / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (*folder_ / "config").c_str(), 1);
  }

  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }

  // Opens `name` through the service of a program whose own environment
  // settings are `own`, and returns the opened application's environment.
  std::optional<std::string> open(const std::string& name, std::vector<EnvironmentSetting> own) {
    Config config;
    config.environment = std::move(own);
    FakeApp app;
    OperationRegistry operations;
    ServiceContext context{config, app, operations, [] { return nullptr; }};
    OpenerService service;
    EXPECT_TRUE(service.initialize(context));
    const Operation* open_path = operations.find("opener.open_path");
    if (!open_path) return std::nullopt;

    std::optional<Reply> reply;
    (*open_path)(nlohmann::json{{"path", "penrill-probe:" + name}},
                 Responder([&reply](Reply answer) { reply = std::move(answer); }));
    fs::path written = *folder_ / name;
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while ((!reply || !fs::exists(written)) && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(5000);
    }
    EXPECT_TRUE(reply && reply->ok) << (reply ? reply->body : "no answer");
    if (!fs::exists(written)) return std::nullopt;
    return read_file(written);
  }

  static bool holds(const std::string& environment, const std::string& line) {
    return ("\n" + environment).find("\n" + line + "\n") != std::string::npos;
  }

  static bool defines(const std::string& environment, const std::string& name) {
    return ("\n" + environment).find("\n" + name + "=") != std::string::npos;
  }

  static fs::path* folder_;
};

fs::path* OpenedApplication::folder_ = nullptr;

// What the program set in its own environment is not passed on; the user's
// own environment, the same variable included when the user set it, is.
TEST_F(OpenedApplication, StartsWithTheUsersEnvironmentNotTheProgramsOwnSettings) {
  ::setenv("PENRILL_PROBE_USER", "kept", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);

  auto opened = open("program-set", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}});
  ASSERT_TRUE(opened);
  EXPECT_TRUE(holds(*opened, "PENRILL_PROBE_USER=kept"));
  EXPECT_FALSE(defines(*opened, "WEBKIT_DISABLE_COMPOSITING_MODE"));

  opened = open("user-set", {});
  ASSERT_TRUE(opened);
  EXPECT_TRUE(holds(*opened, "PENRILL_PROBE_USER=kept"));
  EXPECT_TRUE(holds(*opened, "WEBKIT_DISABLE_COMPOSITING_MODE=1"));

  ::unsetenv("PENRILL_PROBE_USER");
  ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
}

}  // namespace
}  // namespace penrill::services
