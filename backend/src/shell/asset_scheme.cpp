/*
 * Serves page requests on the custom scheme from memory. A request's path is looked up first among
 * the runtime resources, then in the table of Brotli-compressed files, and is answered with a 404
 * when neither has it. Registration bundles the table, the policy and the registry into one object
 * that every request receives as callback data. Files and resources end in the same response code,
 * but a resource's answer may arrive after the request handler has returned.
 */
#include "shell/asset_scheme.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/gobject_ptr.hpp"

namespace penrill::shell {

namespace {

struct AssetTable {
  // The span borrows the array, so the files must stay in place for as long as the context can
  // serve requests.
  std::span<const Asset> assets;
  std::optional<std::string> content_security_policy;
  const ResourceRegistry* resources = nullptr;
};

// Tried in order, and the first matching suffix wins. The count is written out: raise it with each
// new entry, since a spare slot would hold an empty extension, which matches every path.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".wasm", "application/wasm"},
}};

// The media type goes into a real Content-Type header too, so that the page's
// own requests (fetch) see it, not only the loader.
void set_headers(WebKitURISchemeResponse* response, const char* type,
                 const std::optional<std::string>& content_security_policy = std::nullopt) {
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type);
  if (content_security_policy) {
    soup_message_headers_replace(headers, "Content-Security-Policy",
                                 content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
}

void respond_not_found(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "Not found";
  // The body is static, so the stream needs no free function; the terminating NUL is left out,
  // which gives 9 bytes.
  GRef<GInputStream> stream = GRef<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr));
  GRef<WebKitURISchemeResponse> response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), sizeof kBody - 1));
  webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
  set_headers(response.get(), "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Finishes `request` with `bytes`, handed over without a copy.
void respond_with(WebKitURISchemeRequest* request, std::string bytes, const std::string& type,
                  const std::optional<std::string>& content_security_policy = std::nullopt) {
  // The bytes move to the heap because WebKit reads them after this function returns. The data
  // pointer is taken from the moved string, as a short string keeps its characters inside the
  // object itself. The string is deleted with the last reference to the GBytes, and the stream
  // holds one of its own.
  auto* owned = new std::string(std::move(bytes));
  GBytesPtr body(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer s) { delete static_cast<std::string*>(s); },
      owned));
  GRef<GInputStream> stream =
      GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
  GRef<WebKitURISchemeResponse> response =
      GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(
          stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  set_headers(response.get(), type.c_str(), content_security_policy);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The source may answer later: the request is kept until it does.
void serve_resource(WebKitURISchemeRequest* request, const ResourceSource& source) {
  // The callback's reference keeps the request alive until the source lets go of the reply.
  GRef<WebKitURISchemeRequest> kept = GRef<WebKitURISchemeRequest>::retain(request);
  source([kept](ResourceBody body) {
    respond_with(kept.get(), std::move(body.bytes), body.content_type);
  });
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* table = static_cast<const AssetTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Resources come first, so one registered at a file's path hides that file. A null path skips
  // both lookups and ends as a 404.
  if (const ResourceSource* source =
          path && table->resources ? table->resources->find(path) : nullptr) {
    serve_resource(request, *source);
    return;
  }
  std::optional<LoadedAsset> asset;
  if (path) asset = load_asset(table->assets, path);
  if (!asset) {
    respond_not_found(request);
    return;
  }
  // Only HTML files carry the policy; scripts, images and runtime resources are sent without it.
  bool page = asset->content_type.starts_with("text/html");
  respond_with(request, std::move(asset->bytes), asset->content_type,
               page ? table->content_security_policy : std::nullopt);
}

}  // namespace

std::string content_type_for(std::string_view path) {
  // The comparison is case-sensitive and looks at the end of the path only: "/app.js.map" gets
  // application/json, while "/LOGO.PNG" falls through to application/octet-stream.
  for (const auto& [extension, type] : kContentTypes) {
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<LoadedAsset> load_asset(std::span<const Asset> assets, std::string_view path) {
  // The match is exact, with no default page: "/" does not find "/index.html".
  auto found = std::find_if(assets.begin(), assets.end(),
                            [&](const Asset& asset) { return asset.path == path; });
  if (found == assets.end()) return std::nullopt;
  LoadedAsset loaded;
  loaded.bytes.resize(found->size);
  size_t decoded_size = found->size;
  // The decoder takes the buffer's capacity in `decoded_size` and writes the real length back.
  // With a declared size of 1000, a stream of 1200 bytes fails to decode and one of 900 fails the
  // comparison; both count as not found.
  if (BrotliDecoderDecompress(found->compressed_size, found->compressed, &decoded_size,
                              reinterpret_cast<uint8_t*>(loaded.bytes.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded_size != found->size) {
    return std::nullopt;
  }
  loaded.content_type = content_type_for(path);
  return loaded;
}

void register_asset_scheme(WebKitWebContext* context, std::span<const Asset> assets,
                           std::optional<std::string> content_security_policy,
                           const ResourceRegistry* resources) {
  // The context owns the table and deletes it through the last argument.
  webkit_web_context_register_uri_scheme(
      context, kAssetScheme, serve_request,
      new AssetTable{assets, std::move(content_security_policy), resources},
      [](gpointer data) { delete static_cast<AssetTable*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace penrill::shell
