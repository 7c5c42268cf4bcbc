/*
 * Turns an image file into a data: URL by opening it through the content check, reading it whole
 * into memory and encoding it as base64. The size limit is applied to the size seen at opening and
 * again while reading. The media type comes from the file's content, and failures are worded by
 * cannot_embed so that they name the path.
 */
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/gobject_ptr.hpp"
#include "base/path_text.hpp"
#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "images/images.hpp"

namespace penrill::images {

namespace {

std::string cannot_embed(std::string_view path, std::string_view error) {
  std::string text = "Cannot embed ";
  text.append(path).append(": ").append(error);
  return text;
}

}  // namespace

Result<std::string> image_data_url(const std::string& path) {
  if (holds_nul({path}) || path.empty() || path[0] != '/') {
    return fail(cannot_embed(path, "the image path is not absolute"));
  }
  auto opened = open_local_image(path);
  if (!opened) return fail(cannot_embed(path, opened.error()));
  UniqueFd fd(opened.value().fd);
  if (static_cast<size_t>(opened.value().size) > kMaxImageBytes) {
    return fail(cannot_embed(path, "the image is larger than the limit of " +
                                       std::to_string(kMaxImageBytes >> 20) + " MiB"));
  }
  // Read to the end rather than to the size seen at opening: a file that
  // grows meanwhile is still cut at the limit.
  std::string bytes;
  // Reserving after the limit check bounds what is set aside up front to 50 MiB.
  bytes.reserve(static_cast<size_t>(opened.value().size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(cannot_embed(path, system_error_text(errno)));
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    if (bytes.size() > kMaxImageBytes) {
      return fail(cannot_embed(path, "the image is larger than the limit of " +
                                         std::to_string(kMaxImageBytes >> 20) + " MiB"));
    }
  }
  // Base64 writes 4 characters for every 3 bytes, so 50 MiB of image becomes about 67 MiB of text,
  // held beside the raw bytes.
  GCharPtr encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return "data:" + opened.value().media_type + ";base64," + encoded.get();
}

}  // namespace penrill::images
