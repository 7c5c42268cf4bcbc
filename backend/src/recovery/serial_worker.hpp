#pragma once

#include <glib.h>

#include <functional>
#include <memory>

#include "base/thread_handoff.hpp"

namespace penrill::recovery {

// Runs tasks one after another, in the order given, on a thread of its own.
// Destruction waits for the tasks already given, so that a removal asked for
// just before the window closed still happens.
class SerialWorker {
 public:
  SerialWorker()
      : pool_(g_thread_pool_new(
            [](gpointer data, gpointer self) {
              taking_over(data);
              std::unique_ptr<std::function<void()>> task(
                  static_cast<std::function<void()>*>(data));
              (*task)();
              task.reset();
              handing_over(self);
            },
            this, 1, FALSE, nullptr)) {}
  ~SerialWorker() {
    if (pool_) g_thread_pool_free(pool_, FALSE, TRUE);
    taking_over(this);
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> task) {
    auto* given = new std::function<void()>(std::move(task));
    handing_over(given);
    g_thread_pool_push(pool_, given, nullptr);
  }

 private:
  GThreadPool* pool_;
};

}  // namespace penrill::recovery
