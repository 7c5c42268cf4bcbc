#pragma once

#include <glib.h>

#include <functional>
#include <memory>

#include "base/thread_handoff.hpp"

namespace penrill::shell {

// Queues `work` to run on the thread that runs the default main context, at
// the loop's next turn. It is never run at once on the calling thread, not
// even when no loop runs (GLib would then run an invoked function on the
// caller's thread, a worker's at exit): GTK and WebKit are used from the main
// thread only. The shell runs what is still queued when its loop has ended.
inline void run_on_main_thread(std::function<void()> work) {
  auto* queued = new std::function<void()>(std::move(work));
  handing_over(queued);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        taking_over(data);
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      queued, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs on this thread what has been queued to the default main context so
// far, and what that queues in turn, until nothing is ready. For the main
// thread once its loop has ended. Bounded, so that a source that is always
// ready cannot hold the exit.
inline void run_queued_main_thread_work() {
  constexpr int kMostRounds = 10000;
  for (int round = 0; round < kMostRounds && g_main_context_iteration(nullptr, FALSE); ++round) {
  }
}

}  // namespace penrill::shell
