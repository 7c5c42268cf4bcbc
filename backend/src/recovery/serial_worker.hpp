#pragma once

#include <glib.h>

#include <functional>
#include <memory>

namespace penrill::recovery {

// Runs tasks one after another, in the order given, on a thread of its own.
// Destruction waits for the tasks already given, so that a removal asked for
// just before the window closed still happens.
class SerialWorker {
 public:
  SerialWorker()
      : pool_(g_thread_pool_new(
            [](gpointer data, gpointer) {
              std::unique_ptr<std::function<void()>> task(
                  static_cast<std::function<void()>*>(data));
              (*task)();
            },
            nullptr, 1, FALSE, nullptr)) {}
  ~SerialWorker() {
    if (pool_) g_thread_pool_free(pool_, FALSE, TRUE);
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> task) {
    g_thread_pool_push(pool_, new std::function<void()>(std::move(task)), nullptr);
  }

 private:
  GThreadPool* pool_;
};

}  // namespace penrill::recovery
