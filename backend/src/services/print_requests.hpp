#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "shell/service.hpp"

namespace penrill::services {

// Prints the page of `view` through the system print dialog, run by the shell
// itself (the page's own print request does not reach the shell while the
// view is driven by automation). Returns at once; the dialog opens at the
// loop's next turn. `finished` runs on the main thread exactly once, when the
// operation has ended: cancelled, printed or failed.
void print_page(WebKitWebView* view, std::function<void()> finished);

// "window.print": prints the main window's page, answering once the print
// has ended, however it ended.
class PrintService final : public shell::Service {
 public:
  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;
};

}  // namespace penrill::services
