#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "shell/page_resources.hpp"

namespace penrill::shell {

inline constexpr const char* kAssetScheme = "penrill";
// Address of the built-in page's folder; the page's own origin.
inline constexpr std::string_view kAssetOrigin = "penrill://app/";

struct LoadedAsset {
  std::string bytes;
  std::string content_type;
};

// Finds `path` ("/index.html", "/assets/...") in the table and decompresses it.
std::optional<LoadedAsset> load_asset(std::span<const Asset> assets, std::string_view path);

// The media type served for a file name, by its extension.
std::string content_type_for(std::string_view path);

// Serves the built-in assets under penrill://app/ to every view of `context`,
// and the bodies of `resources` (which must outlive the context) at their
// paths. The scheme is secure and CORS-enabled so that module scripts load.
// Pages carry `content_security_policy` as a header when one is given.
void register_asset_scheme(WebKitWebContext* context, std::span<const Asset> assets,
                           std::optional<std::string> content_security_policy = std::nullopt,
                           const ResourceRegistry* resources = nullptr);

}  // namespace penrill::shell
