#pragma once

#include <glib.h>

#include <functional>
#include <memory>

namespace penrill::shell {

// Runs `work` on the thread that owns the default main context: at once when
// called there, otherwise at the loop's next turn. GTK and WebKit are used
// from that thread only.
inline void run_on_main_thread(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace penrill::shell
