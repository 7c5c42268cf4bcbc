#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/config.hpp"

namespace penrill::shell {

struct WindowCallbacks {
  // The window manager asks to close; return true to keep the window for now.
  std::function<bool()> close_requested;
  // The window is gone; the view with it.
  std::function<void()> destroyed;
  // The page's process ended unexpectedly; the page is being loaded afresh.
  std::function<void()> page_lost;
};

struct WebWindow {
  GtkWindow* window = nullptr;    // owned by GTK's list of toplevels
  WebKitWebView* view = nullptr;  // owned by the window
};

// Creates a window with its web view showing the built-in page `config.page`.
// The view never navigates away from the built-in page, opens no other window
// and offers no reload or navigation in its context menu, so the document in
// it cannot be lost by a click, a drop or a stray key.
// `callbacks` must outlive the window.
WebWindow create_web_window(const WindowConfig& config, WebKitWebContext* context,
                            WebKitUserContentManager* content, bool controlled_by_automation,
                            WindowCallbacks* callbacks);

// Whether `uri` belongs to the built-in page.
bool is_built_in_uri(const char* uri);

}  // namespace penrill::shell
