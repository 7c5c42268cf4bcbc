#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path_text.hpp"
#include "images/images.hpp"

namespace penrill::images {

namespace {

bool names_no_local_file(std::string_view address) {
  auto resolved = resolve_image_address(address, "/");
  return !resolved && resolved.error() == "the image address names no local file";
}

}  // namespace

std::string_view image_file_kind_name(ImageFileKind kind) {
  switch (kind) {
    case ImageFileKind::image:
      return "image";
    case ImageFileKind::not_image:
      return "not-image";
    case ImageFileKind::missing:
      return "missing";
    case ImageFileKind::not_local:
      return "remote";
  }
  return "not-image";
}

ImageFile find_image_file(std::string_view address, std::string_view document_path) {
  if (names_no_local_file(address)) return {ImageFileKind::not_local, ""};
  // A bare file name lives in the working folder, as the document was opened.
  std::string dir;
  if (!document_path.empty()) dir = parent_folder(document_path).value_or("");
  if (!document_path.empty() && dir.empty()) dir = ".";
  auto path = resolve_image_address(address, dir);
  // Without the document's folder a relative address leads nowhere known.
  if (!path) {
    bool relative = path.error().find("needs the document's folder") != std::string::npos;
    return {relative ? ImageFileKind::missing : ImageFileKind::not_image, ""};
  }
  // The path goes on in UTF-8 text; a name that is not UTF-8 cannot be
  // written there without leading to another file.
  if (!g_utf8_validate(path.value().data(), static_cast<gssize>(path.value().size()), nullptr)) {
    return {ImageFileKind::not_image, ""};
  }
  struct stat status;
  if (::stat(path.value().c_str(), &status) != 0) {
    bool gone = errno == ENOENT || errno == ENOTDIR;
    return {gone ? ImageFileKind::missing : ImageFileKind::not_image, std::move(path.value())};
  }
  auto opened = open_local_image(path.value());
  if (!opened) return {ImageFileKind::not_image, std::move(path.value())};
  ::close(opened.value().fd);
  return {ImageFileKind::image, std::move(path.value())};
}

}  // namespace penrill::images
