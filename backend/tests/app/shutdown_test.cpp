// Quitting while work for the page is still under way: an export waiting for
// a slow companion and recovery copies being written. The program ends
// cleanly, and every answer reaches the page's side on the main thread
// before the shell is gone. A real window, on the X server CTest starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../shell/page_support.hpp"
#include "app/command_table.hpp"
#include "base/json_text.hpp"
#include "recovery/recovery_service.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"

namespace penrill::app {
namespace {

using shell::test_support::brotli;
using shell::test_support::one_page_config;
using shell::test_support::Watchdog;
using shell::test_support::WindowProbe;

struct Answer {
  std::string call;
  bool ok = false;
  std::string body;
  bool on_main_thread = false;
};

// The answers as they are handed on to the page, and where that happened.
class AnswerLog {
 public:
  // A responder that notes the answer where the page's own would deliver it,
  // then hands it on to `original`.
  shell::Responder watch(std::string call, shell::Responder original) {
    auto handed_on = std::make_shared<shell::Responder>(std::move(original));
    return shell::Responder([this, call, handed_on](shell::Reply reply) {
      shell::run_on_main_thread([this, call, handed_on, reply] {
        {
          std::lock_guard lock(mutex_);
          answers_.push_back({call, reply.ok, reply.body, std::this_thread::get_id() == main_});
        }
        if (reply.ok) {
          handed_on->succeed(reply.body);
        } else {
          handed_on->fail(reply.body);
        }
      });
    });
  }
  std::vector<Answer> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<Answer> answers_;
};

// Wraps the recovery service's write so that the log sees its answers.
class RecoveryWriteWatch final : public shell::Service {
 public:
  explicit RecoveryWriteWatch(AnswerLog* log) : log_(log) {}
  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override {
    shell::Operation write = *context.operations.find("recovery.write");
    context.operations.add("recovery.write", [write, log = log_](const nlohmann::json& args,
                                                                 shell::Responder responder) {
      write(args, log->watch("recovery.write", std::move(responder)));
    });
    return shell::ServiceStart::proceed;
  }

 private:
  AnswerLog* log_;
};

std::string temporary_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "penrill-quit-XXXXXX").string();
  return mkdtemp(pattern.data());
}

TEST(Shutdown, QuittingDuringAnExportAndRecoveryWritesEndsWithEveryAnswerOnTheMainThread) {
  const std::string folder = temporary_folder();
  const std::string out_path = folder + "/exported.html";
  // The companion beside this program sleeps for seconds: the window goes
  // while it runs, and while the copies (8 MiB each, flushed) are written.
  const std::string page = R"(<!doctype html><title>t</title><script>
const op = (op, args = {}) => webkit.messageHandlers.penrill_shell.postMessage({ op, args });
const cmd = (cmd, args = {}) => webkit.messageHandlers.penrill.postMessage({ cmd, args });
cmd('export_pandoc', { markdown: '# Quit\n', format: 'html', outPath: )" +
                           json_string(out_path) + R"( });
setTimeout(() => {
  const text = 'x'.repeat(8 << 20);
  for (let i = 0; i < 3; i += 1) op('recovery.write', { path: '', text: text + i });
  op('window.destroy');
}, 700);
</script>)";
  const std::string packed = brotli(page);
  const shell::Asset table[] = {{"/index.html",
                                 reinterpret_cast<const unsigned char*>(packed.data()),
                                 packed.size(), page.size()}};

  AnswerLog log;
  std::function<GtkWindow*()> main_window;
  Watchdog watchdog(&main_window, 60);
  gint64 started = g_get_monotonic_time();
  shell::Builder builder;
  builder.add_service(std::make_unique<WindowProbe>(&main_window))
      .add_service(std::make_unique<recovery::RecoveryService>(nullptr, folder + "/recovery"))
      .add_service(std::make_unique<RecoveryWriteWatch>(&log))
      .dispatcher([&log](shell::Invocation& call, shell::AppHandle& app) {
        call.responder = log.watch(call.command, std::move(call.responder));
        return commands::dispatch(call, app);
      });
  auto status = builder.run(one_page_config("quit-test", "org.penrill.QuitTest", table), {});
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status.value(), 0);
  EXPECT_FALSE(watchdog.timed_out());

  // Everything was answered before the shell returned, none of it from a
  // worker's thread.
  std::vector<Answer> answers = log.answers();
  ASSERT_EQ(answers.size(), 4u);
  size_t writes = 0;
  for (const Answer& answer : answers) {
    EXPECT_TRUE(answer.on_main_thread) << answer.call;
    EXPECT_TRUE(answer.ok) << answer.call << ": " << answer.body;
    if (answer.call == "recovery.write") {
      ++writes;
    } else {
      EXPECT_EQ(answer.call, "export_pandoc");
      EXPECT_EQ(answer.body, json_string(out_path));
    }
  }
  EXPECT_EQ(writes, 3u);
  // The export was still running when the window went.
  EXPECT_GE(g_get_monotonic_time() - started, 3 * G_USEC_PER_SEC);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace penrill::app
