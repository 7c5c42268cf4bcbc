// Bodies the program makes for the page, served at the page's own origin:
// what a real page fetches is the body, byte for byte, also when the body is
// made after the request came.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "page_support.hpp"
#include "shell/shell.hpp"

namespace penrill::shell {
namespace {

using test_support::brotli;
using test_support::one_page_config;
using test_support::Watchdog;
using test_support::WindowProbe;

struct Seen {
  int status = 0;
  std::string type;
  std::string text;
};

// A text with what a document may hold: a BOM past the start, CRLF, a NUL,
// characters beyond the BMP, line separators.
constexpr char kTextBytes[] =
    "{\"path\":\"/d/n.md\"}\n\xEF\xBB\xBF# T\r\n\r\na\0b "
    "\xC3\xA9 \xF0\x9D\x84\x9E \xE2\x80\xA8\xE2\x80\xA9 end";
const std::string kText(kTextBytes, sizeof kTextBytes - 1);

// Fetches each resource and reports what it got, then ends the window.
constexpr const char* kPage = R"(<!doctype html><title>t</title><script>
const post = (handler, message) => webkit.messageHandlers[handler].postMessage(message);
const early = fetch('/later');
(async () => {
  for (const [name, asked] of [['later', early], ['now', fetch('/now')], ['missing', fetch('/missing')]]) {
    const response = await asked;
    await post('penrill', { cmd: 'report', args: { name, status: response.status,
      type: response.headers.get('content-type'), text: await response.text() } });
  }
  await post('penrill_shell', { op: 'window.destroy', args: {} });
})();
</script>)";

// Registers the test's resources when the shell starts.
class Resources final : public Service {
 public:
  Result<ServiceStart> initialize(ServiceContext& context) override {
    if (!context.resources) return fail("no resources");
    context.resources->add("/now", [](ResourceReply reply) {
      reply({kText, "text/plain; charset=utf-8"});
    });
    // Answered only after the page's other requests had their turn.
    context.resources->add("/later", [](ResourceReply reply) {
      auto* kept = new ResourceReply(std::move(reply));
      g_timeout_add(
          200,
          [](gpointer data) -> gboolean {
            std::unique_ptr<ResourceReply> owned(static_cast<ResourceReply*>(data));
            (*owned)({kText, "text/plain; charset=utf-8"});
            return G_SOURCE_REMOVE;
          },
          kept);
    });
    return ServiceStart::proceed;
  }
};

TEST(PageResources, APageGetsTheBodyExactlyAlsoWhenItIsMadeLater) {
  const std::string page = kPage;
  const std::string packed = brotli(page);
  const Asset table[] = {{"/index.html", reinterpret_cast<const unsigned char*>(packed.data()),
                          packed.size(), page.size()}};
  Config config = one_page_config("resources-test", "org.penrill.ResourcesTest", table);

  std::map<std::string, Seen> seen;
  std::function<GtkWindow*()> main_window;
  Builder builder;
  builder.dispatcher([&](Invocation& call, AppHandle&) {
    if (call.command != "report") return false;
    seen[call.args.value("name", "")] = {call.args.value("status", 0), call.args.value("type", ""),
                                         call.args.value("text", "")};
    call.responder.succeed("null");
    return true;
  });
  builder.add_service(std::make_unique<Resources>());
  builder.add_service(std::make_unique<WindowProbe>(&main_window));
  Watchdog watchdog(&main_window, 90);
  auto status = builder.run(std::move(config), RunOptions{});
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(watchdog.timed_out());

  for (const char* name : {"later", "now"}) {
    EXPECT_EQ(seen[name].status, 200) << name;
    EXPECT_EQ(seen[name].type, "text/plain; charset=utf-8") << name;
    EXPECT_EQ(seen[name].text, kText) << name;
  }
  EXPECT_EQ(seen["missing"].status, 404);
}

}  // namespace
}  // namespace penrill::shell
