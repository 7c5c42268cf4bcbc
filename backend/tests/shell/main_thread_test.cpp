// Work handed to the main thread from workers: where it runs, and where the
// last reference to a pending answer goes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/main_thread_responder.hpp"

namespace penrill::shell {
namespace {

// Notes the thread it is released on, as a WebKit reply must be released.
struct ThreadNotingState {
  std::optional<std::thread::id>* released_on;
  ~ThreadNotingState() { *released_on = std::this_thread::get_id(); }
};

TEST(MainThread, WorkQueuedFromAWorkerRunsOnTheMainThreadEvenWithNoLoopRunning) {
  // As at exit: the main loop has ended and a worker still answers.
  const auto main_id = std::this_thread::get_id();
  std::optional<std::thread::id> ran_on;
  std::thread worker([&] { run_on_main_thread([&] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_FALSE(ran_on.has_value()) << "ran on the worker's thread";
  run_queued_main_thread_work();
  ASSERT_TRUE(ran_on.has_value());
  EXPECT_EQ(*ran_on, main_id);
}

TEST(MainThread, WorkQueuedOnTheMainThreadWaitsForTheNextTurn) {
  bool ran = false;
  run_on_main_thread([&] { ran = true; });
  EXPECT_FALSE(ran);
  run_queued_main_thread_work();
  EXPECT_TRUE(ran);
}

// The answering worker is slower to let go than the main thread is to
// deliver: it holds on until the delivery has run there.
class DeliveryRace {
 public:
  MainThreadQueue queue() {
    return [this](std::function<void()> work) {
      run_on_main_thread([this, work = std::move(work)] {
        work();
        std::lock_guard lock(mutex_);
        delivered_ = true;
        changed_.notify_all();
      });
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return delivered_; });
    };
  }
  bool delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool delivered_ = false;
};

TEST(MainThreadResponder, TheLastReferenceToThePendingStateGoesOnTheMainThread) {
  // Answered, and dropped unanswered: both reach the page from a worker.
  for (bool answer : {true, false}) {
    const auto main_id = std::this_thread::get_id();
    std::optional<std::thread::id> released_on;
    std::optional<Reply> delivered;
    std::optional<std::thread::id> delivered_on;
    DeliveryRace race;
    {
      auto state = std::make_shared<ThreadNotingState>(&released_on);
      Responder responder = main_thread_responder(
          std::move(state),
          [&](ThreadNotingState&, const Reply& reply) {
            delivered = reply;
            delivered_on = std::this_thread::get_id();
          },
          race.queue());
      std::thread worker([answer, responder = std::move(responder)]() mutable {
        if (answer) responder.succeed("42");
      });
      while (!race.delivered()) g_main_context_iteration(nullptr, TRUE);
      worker.join();
    }
    run_queued_main_thread_work();
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(delivered->ok, answer);
    EXPECT_EQ(delivered->body, answer ? "42" : "the call ended without an answer");
    EXPECT_EQ(delivered_on, main_id);
    ASSERT_TRUE(released_on.has_value());
    EXPECT_EQ(*released_on, main_id) << "released on the worker (answer: " << answer << ")";
  }
}

}  // namespace
}  // namespace penrill::shell
