#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/service.hpp"

namespace penrill::services {

// Read-only scheme through which the page shows the document's local images:
// penrill-image://local/?dir=<document folder>&src=<address as written>.
inline constexpr const char* kImageScheme = "penrill-image";

// Serves image files, and nothing else, to the built-in page of `context`'s
// views; requests from any other page are refused.
void register_image_scheme(WebKitWebContext* context);

// Registers the image scheme on the shell's web context.
class ImageSchemeService final : public shell::Service {
 public:
  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;
  void web_context_created(WebKitWebContext* context) override;
};

}  // namespace penrill::services
