#include <gio/gio.h>

#include <array>
#include <memory>

#include "base/gobject_ptr.hpp"
#include "images/images.hpp"

namespace penrill::images {

namespace {

constexpr std::array<std::string_view, 7> kImageTypes{
    "image/png",  "image/jpeg", "image/gif",     "image/webp",
    "image/avif", "image/bmp",  "image/svg+xml",
};

// An SVG that opens with a long comment or prologue sniffs as plain XML;
// such a document is still an image when its root element is <svg>.
bool xml_with_svg_root(std::string_view type, std::string_view head) {
  bool xml = type == "application/xml" || type == "text/xml" || type == "text/plain";
  return xml && head.find("<svg") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> image_media_type(std::string_view head) {
  if (head.empty()) return std::nullopt;
  // No file name is given: a text file named ".png" must not pass for a PNG.
  GCharPtr guessed(g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()),
                                        head.size(), nullptr));
  if (!guessed) return std::nullopt;
  std::string_view type(guessed.get());
  for (std::string_view image : kImageTypes) {
    if (type == image) return std::string(image);
  }
  if (xml_with_svg_root(type, head)) return std::string("image/svg+xml");
  return std::nullopt;
}

}  // namespace penrill::images
