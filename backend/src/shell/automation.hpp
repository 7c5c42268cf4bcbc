#pragma once

#include <webkit2/webkit2.h>

#include "shell/config.hpp"

namespace penrill::shell {

// Lets WebKitWebDriver drive `view` (which must have been created as controlled
// by automation): a driver's session gets the existing view instead of a new one.
// `view` must outlive the context.
void allow_automation(WebKitWebContext* context, const Config& config, WebKitWebView* view);

}  // namespace penrill::shell
