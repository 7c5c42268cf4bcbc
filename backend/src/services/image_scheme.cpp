#include "services/image_scheme.hpp"

#include <gio/gunixinputstream.h>

#include "base/gobject_ptr.hpp"
#include "images/images.hpp"
#include "shell/web_window.hpp"

namespace penrill::services {

namespace {

// An SVG shown on its own would run its scripts; these headers keep it a
// picture, and keep the web view from guessing another type.
void set_image_headers(WebKitURISchemeResponse* response, const char* type) {
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Content-Security-Policy",
                               "default-src 'none'; style-src 'unsafe-inline'");
  // The file may change on disk while the document is open.
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
}

void refuse(WebKitURISchemeRequest* request, guint status, const char* reason,
            const std::string& detail) {
  auto* copy = g_strdup(detail.c_str());
  GRef<GInputStream> stream = GRef<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(copy, static_cast<gssize>(detail.size()), g_free));
  GRef<WebKitURISchemeResponse> response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(detail.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  set_image_headers(response.get(), "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool from_built_in_page(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  return view && shell::is_built_in_uri(webkit_web_view_get_uri(view));
}

void serve_image(WebKitURISchemeRequest* request, gpointer) {
  if (!from_built_in_page(request)) {
    refuse(request, 403, "Forbidden", "images are served to the built-in page only");
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto image = images::open_requested_image(uri ? uri : "");
  if (!image) {
    refuse(request, 404, "Not Found", image.error());
    return;
  }
  // The view reads the file from the stream as it needs it, off this thread.
  GRef<GInputStream> stream =
      GRef<GInputStream>::adopt(g_unix_input_stream_new(image.value().fd, TRUE));
  GRef<WebKitURISchemeResponse> response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(image.value().size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  set_image_headers(response.get(), image.value().media_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_image_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kImageScheme, serve_image, nullptr, nullptr);
  // Secure like the page's own scheme, so its images are not mixed content.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kImageScheme);
}

Result<shell::ServiceStart> ImageSchemeService::initialize(shell::ServiceContext&) {
  return shell::ServiceStart::proceed;
}

void ImageSchemeService::web_context_created(WebKitWebContext* context) {
  register_image_scheme(context);
}

}  // namespace penrill::services
