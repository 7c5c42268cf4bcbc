#include "services/single_instance.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/gobject_ptr.hpp"

namespace penrill::services {
namespace {

using shell::AppHandle;
using shell::Config;
using shell::OperationRegistry;
using shell::ServiceContext;
using shell::ServiceStart;

TEST(SingleInstanceNames, DeriveFromTheIdentifier) {
  struct Case {
    const char* identifier;
    const char* bus_name;
    const char* object_path;
  };
  const Case cases[] = {
      {"org.penrill.editor", "org.penrill.editor.SingleInstance",
       "/org/penrill/editor/SingleInstance"},
      {"com.my-company.note-pad", "com.my-company.note-pad.SingleInstance",
       "/com/my_company/note_pad/SingleInstance"},
  };
  for (const auto& c : cases) {
    std::string name = single_instance_bus_name(c.identifier);
    EXPECT_EQ(name, c.bus_name);
    EXPECT_EQ(single_instance_object_path(name), c.object_path);
    EXPECT_TRUE(g_dbus_is_name(name.c_str())) << name;
    EXPECT_TRUE(g_variant_is_object_path(single_instance_object_path(name).c_str())) << name;
  }
}

TEST(ValidUtf8, ReplacesOnlyInvalidSequences) {
  EXPECT_EQ(valid_utf8("notes.md"), "notes.md");
  EXPECT_EQ(valid_utf8("caf\xc3\xa9.md"), "caf\xc3\xa9.md");
  EXPECT_EQ(valid_utf8("caf\xe9.md"), "caf\xef\xbf\xbd.md");
  EXPECT_EQ(valid_utf8(""), "");
}

// What a running instance's forwarding callback received.
struct Received {
  std::vector<std::string> arguments;
  std::string working_directory;
  std::thread::id thread;
  AppHandle* app = nullptr;
};

class FakeApp final : public AppHandle {
 public:
  void spawn(std::function<void()>) override {}
  void emit(const std::string&, const std::string&) override {}
  void focus_window(const std::string&) override {}
};

// One instance of the program as far as the service sees it.
struct Instance {
  Config config;
  FakeApp app;
  OperationRegistry operations;
  std::vector<Received> received;
  std::unique_ptr<SingleInstanceService> service;

  Instance(std::vector<std::string> arguments, std::string working_directory,
           std::string identifier = "org.penrill.test", bool hand_over_refused = false) {
    config.identifier = std::move(identifier);
    service = std::make_unique<SingleInstanceService>(
        [this](AppHandle& app, std::vector<std::string> args, std::string directory) {
          received.push_back(
              {std::move(args), std::move(directory), std::this_thread::get_id(), &app});
        },
        std::move(arguments), std::move(working_directory), hand_over_refused);
  }

  std::optional<ServiceStart> start() {
    ServiceContext context{config, app, operations, [] { return nullptr; }};
    auto started = service->initialize(context);
    if (!started) return std::nullopt;
    return started.value();
  }
};

// A private session bus for the tests that need one.
class SingleInstanceBus : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    // The program's main loop, where a running instance serves a launch: a
    // thread of its own here, as each test's main thread waits in the calls.
    loop_ = g_main_loop_new(nullptr, FALSE);
    loop_thread_ = std::thread([] { g_main_loop_run(loop_); });
  }
  static void TearDownTestSuite() {
    g_main_loop_quit(loop_);
    loop_thread_.join();
    g_main_loop_unref(loop_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // A connection of our own to the test bus (empty when it fails).
  static GRef<GDBusConnection> connect_to_bus() {
    return GRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
  }

  // Asks the bus, on a connection of our own, for `name` with `flags`.
  static guint32 request_name(const std::string& name, guint32 flags) {
    GRef<GDBusConnection> connection = connect_to_bus();
    if (!connection) return 0;
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), flags), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return 0;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return answer;
  }

  // Whether `name` has an owner now, asked once.
  static bool name_owned(const std::string& name) {
    GRef<GDBusConnection> connection = connect_to_bus();
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = TRUE;
    if (reply) g_variant_get(reply, "(b)", &owned);
    if (reply) g_variant_unref(reply);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return owned;
  }

  // Waits until the bus has seen the owner of `name` go.
  static bool name_freed(const std::string& name) {
    GRef<GDBusConnection> connection = connect_to_bus();
    for (int attempt = 0; attempt < 500 && connection; ++attempt) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (!reply) return false;
      gboolean owned = TRUE;
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
      if (!owned) return true;
      g_usleep(10000);
    }
    return false;
  }

  static GTestDBus* bus_;
  static GMainLoop* loop_;
  static std::thread loop_thread_;
};

GTestDBus* SingleInstanceBus::bus_ = nullptr;
GMainLoop* SingleInstanceBus::loop_ = nullptr;
std::thread SingleInstanceBus::loop_thread_;

TEST_F(SingleInstanceBus, ALaterLaunchHandsItsArgumentsToTheFirstAndEnds) {
  Instance first({"/usr/bin/penrill"}, "/home/a");
  ASSERT_EQ(first.start(), ServiceStart::proceed);

  Instance second({"/usr/bin/penrill", "--flag", "notes.md", "b.md"}, "/home/b");
  ASSERT_EQ(second.start(), ServiceStart::exit_now);
  // The call is answered after the callback ran, so it has run by now.
  ASSERT_EQ(first.received.size(), 1u);
  const Received got = first.received[0];
  EXPECT_EQ(got.arguments,
            (std::vector<std::string>{"/usr/bin/penrill", "--flag", "notes.md", "b.md"}));
  EXPECT_EQ(got.working_directory, "/home/b");
  EXPECT_EQ(got.app, &first.app);
  // Served on the main loop's thread, where the window lives.
  EXPECT_EQ(got.thread, loop_thread_.get_id());
  EXPECT_TRUE(second.received.empty());

  // Launches are served one after another, in order, on the same thread.
  Instance third({"/usr/bin/penrill", "c.md"}, "");
  ASSERT_EQ(third.start(), ServiceStart::exit_now);
  ASSERT_EQ(first.received.size(), 2u);
  EXPECT_EQ(first.received[1].arguments, (std::vector<std::string>{"/usr/bin/penrill", "c.md"}));
  EXPECT_EQ(first.received[1].working_directory, "");
  EXPECT_EQ(first.received[1].thread, got.thread);
}

// The bus carries UTF-8 only: bytes that are not go as their shown text, the
// working directory too, so that a name under it never reads as a name in the
// running instance's own folder.
TEST_F(SingleInstanceBus, InvalidUtf8IsSentAsItsShownText) {
  Instance first({"/usr/bin/penrill"}, "/");
  ASSERT_EQ(first.start(), ServiceStart::proceed);
  Instance second({"/usr/bin/penrill", "caf\xe9.md"}, "/home/caf\xe9");
  ASSERT_EQ(second.start(), ServiceStart::exit_now);
  ASSERT_EQ(first.received.size(), 1u);
  EXPECT_EQ(first.received[0].arguments,
            (std::vector<std::string>{"/usr/bin/penrill", "caf\xef\xbf\xbd.md"}));
  EXPECT_EQ(first.received[0].working_directory, "/home/caf\xef\xbf\xbd");
}

TEST_F(SingleInstanceBus, TheNameCannotBeTakenOverAndIsFreedWhenTheInstanceEnds) {
  const std::string name = single_instance_bus_name("org.penrill.takeover");
  {
    Instance first({"/usr/bin/penrill"}, "/", "org.penrill.takeover");
    ASSERT_EQ(first.start(), ServiceStart::proceed);
    // Another connection asking to replace the owner is refused outright.
    EXPECT_EQ(
        request_name(name, G_BUS_NAME_OWNER_FLAGS_REPLACE | G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE),
        3u /* exists */);
  }
  // The instance has ended: the next launch becomes the running one.
  ASSERT_TRUE(name_freed(name));
  Instance next({"/usr/bin/penrill", "notes.md"}, "/", "org.penrill.takeover");
  EXPECT_EQ(next.start(), ServiceStart::proceed);
  EXPECT_TRUE(next.received.empty());
}

TEST_F(SingleInstanceBus, AnOwnerThatCannotTakeTheLaunchLeavesItItsOwnWindow) {
  // Someone else holds the name but serves nothing: the call fails, and the
  // launch goes on to show its own window, queued for the name; once the
  // owner has gone, later launches are handed to it.
  const std::string name = single_instance_bus_name("org.penrill.squatted");
  GRef<GDBusConnection> squatter = connect_to_bus();
  ASSERT_TRUE(squatter);
  GVariant* reply = g_dbus_connection_call_sync(
      squatter.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);

  Instance launch({"/usr/bin/penrill", "notes.md"}, "/", "org.penrill.squatted");
  EXPECT_EQ(launch.start(), ServiceStart::proceed);
  g_dbus_connection_close_sync(squatter.get(), nullptr, nullptr);

  // The bus hands the name to the queued launch as the squatter goes.
  for (int attempt = 0; attempt < 100 && launch.received.empty(); ++attempt) {
    Instance probe({"/usr/bin/penrill", "later.md"}, "/", "org.penrill.squatted");
    if (probe.start() == ServiceStart::exit_now) break;
    g_usleep(10000);
  }
  ASSERT_EQ(launch.received.size(), 1u);
  EXPECT_EQ(launch.received[0].arguments,
            (std::vector<std::string>{"/usr/bin/penrill", "later.md"}));
}

TEST_F(SingleInstanceBus, ALaunchTheRunningInstanceAlreadyRefusedIsNotHandedOverAgain) {
  Instance first({"/usr/bin/penrill"}, "/", "org.penrill.refused");
  ASSERT_EQ(first.start(), ServiceStart::proceed);
  Instance launch({"/usr/bin/penrill", "notes.md"}, "/", "org.penrill.refused",
                  /*hand_over_refused=*/true);
  EXPECT_EQ(launch.start(), ServiceStart::proceed);
  EXPECT_TRUE(first.received.empty());
}

TEST_F(SingleInstanceBus, AsTheWindowClosesTheNameIsFreedBeforeItGoes) {
  const std::string name = single_instance_bus_name("org.penrill.closing");
  Instance first({"/usr/bin/penrill"}, "/", "org.penrill.closing");
  ASSERT_EQ(first.start(), ServiceStart::proceed);
  first.service->window_closing();
  // Freed by the time the window would be destroyed, not some time after.
  EXPECT_FALSE(name_owned(name));
  Instance next({"/usr/bin/penrill", "notes.md"}, "/", "org.penrill.closing");
  EXPECT_EQ(next.start(), ServiceStart::proceed);
  EXPECT_TRUE(first.received.empty());
  EXPECT_TRUE(next.received.empty());
}

TEST(SingleInstanceWithoutBus, RunsAloneWhenTheBusCannotBeReached) {
  const char* saved = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string previous = saved ? saved : "";
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/penrill-test-bus", TRUE);
  Instance first({"/usr/bin/penrill"}, "/");
  Instance second({"/usr/bin/penrill", "notes.md"}, "/");
  EXPECT_EQ(first.start(), ServiceStart::proceed);
  EXPECT_EQ(second.start(), ServiceStart::proceed);
  EXPECT_TRUE(first.received.empty());
  if (saved) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), TRUE);
  } else {
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace penrill::services
