#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "base/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/config.hpp"
#include "shell/operations.hpp"
#include "shell/page_resources.hpp"

namespace penrill::shell {

// What a service finds when the shell initialises it.
struct ServiceContext {
  const Config& config;
  AppHandle& app;
  OperationRegistry& operations;
  // The main window once it exists (dialogs are made transient for it); null before.
  std::function<GtkWindow*()> main_window;
  // Bodies the page can ask for at its own origin; null where the shell
  // serves none.
  ResourceRegistry* resources = nullptr;
  // The main window's web view once it exists; null before.
  std::function<WebKitWebView*()> main_view = nullptr;
};

enum class ServiceStart {
  proceed,   // carry on starting the shell
  exit_now,  // this process is done (e.g. it handed its work to another one)
};

// A unit of the shell that starts before the window exists, in registration
// order, and may offer operations to the page.
class Service {
 public:
  virtual ~Service() = default;
  virtual Result<ServiceStart> initialize(ServiceContext& context) = 0;
  // The web context is made, before any view loads a page: the moment to
  // register a URI scheme of the service's own.
  virtual void web_context_created(WebKitWebContext* context) { (void)context; }
  // On the main thread, right before the main window is destroyed (while it
  // still shows): what must not outlive the window ends here.
  virtual void window_closing() {}
};

}  // namespace penrill::shell
