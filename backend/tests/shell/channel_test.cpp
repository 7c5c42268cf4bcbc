// The command channel's wire form, seen from a real page: answers arrive as
// the backend's JSON text in one string, refusals as one plain text.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "page_support.hpp"
#include "shell/shell.hpp"

namespace penrill::shell {
namespace {

using test_support::brotli;
using test_support::one_page_config;
using test_support::Watchdog;
using test_support::WindowProbe;

// What the page saw for one call: the type of the answer and its text.
struct Seen {
  std::string type;
  std::string text;
  bool operator==(const Seen&) const = default;
};

// JSON texts the backend answers with; each must reach the page unchanged,
// strings that look like JSON included.
const std::map<std::string, std::string> kAnswers = {
    {"null", "null"},
    {"object", R"({"state":"same","list":[1,"x",true]})"},
    {"array", "[1]"},
    {"text-of-braces", R"("{}")"},
    {"text-of-quoted-braces", R"("\"{}\"")"},
    {"text-of-array", R"("[1]")"},
    {"text-with-nul", R"("a\u0000b")"},
    {"text-non-ascii", "\"\xC3\xA9 \xF0\x9D\x84\x9E \xE2\x80\xA8\""},
};

// Calls every name in kAnswers, then path.dirname as an operation, then a
// refused command, reporting what it saw after each; then ends the window.
constexpr const char* kPage = R"(<!doctype html><title>t</title><script>
const post = (handler, message) => webkit.messageHandlers[handler].postMessage(message);
const report = (name, got) => post('penrill', { cmd: 'report', args: { name, type: typeof got, text: String(got) } });
(async () => {
  for (const name of NAMES) await report(name, await post('penrill', { cmd: name, args: {} }));
  await report('path.dirname', await post('penrill_shell', { op: 'path.dirname', args: { path: '/a/[1]/b.md' } }));
  try {
    await post('penrill', { cmd: 'refuse', args: {} });
    await report('refuse', 'not refused');
  } catch (error) {
    await report('refuse', error instanceof Error ? error.message : String(error));
  }
  await post('penrill_shell', { op: 'window.destroy', args: {} });
})();
</script>)";

TEST(Channel, AnswersReachThePageAsTheirJsonTextAndRefusalsAsPlainText) {
  std::string names = "[";
  for (const auto& [name, text] : kAnswers) names += "\"" + name + "\",";
  names += "]";
  std::string page = kPage;
  page.replace(page.find("NAMES"), 5, names);
  const std::string packed = brotli(page);
  const Asset table[] = {{"/index.html", reinterpret_cast<const unsigned char*>(packed.data()),
                          packed.size(), page.size()}};

  Config config = one_page_config("channel-test", "org.penrill.ChannelTest", table);

  std::map<std::string, Seen> seen;
  std::function<GtkWindow*()> main_window;
  Builder builder;
  builder.dispatcher([&](Invocation& call, AppHandle&) {
    if (call.command == "report") {
      seen[call.args.value("name", "")] = {call.args.value("type", ""),
                                           call.args.value("text", "")};
      call.responder.succeed("null");
    } else if (call.command == "refuse") {
      call.responder.fail(std::string("Cannot read /x: no\0pe", 21));
    } else if (auto found = kAnswers.find(call.command); found != kAnswers.end()) {
      call.responder.succeed(found->second);
    } else {
      return false;
    }
    return true;
  });
  builder.add_service(std::make_unique<WindowProbe>(&main_window));
  // However the page behaves, the test ends.
  Watchdog watchdog(&main_window, 90);
  auto status = builder.run(std::move(config), RunOptions{});
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(watchdog.timed_out());

  for (const auto& [name, text] : kAnswers) {
    EXPECT_EQ(seen[name], (Seen{"string", text}))
        << name << " came as " << seen[name].type << ": " << seen[name].text;
  }
  EXPECT_EQ(seen["path.dirname"], (Seen{"string", R"("/a/[1]")"}));
  EXPECT_EQ(seen["refuse"], (Seen{"string", "Cannot read /x: no\uFFFDpe"}));
}

}  // namespace
}  // namespace penrill::shell
