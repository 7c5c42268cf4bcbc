#pragma once

#include <gtk/gtk.h>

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
};

}  // namespace penrill::shell
