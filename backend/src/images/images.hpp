#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

// Local images of a document: which bytes count as an image, where an image
// address written in a document points to, opening such a file for showing,
// and keeping an image the user pasted, dropped or uploaded beside the document.
namespace penrill::images {

// Largest image `save_image` writes.
inline constexpr size_t kMaxImageBytes = 50u * 1024 * 1024;

// The media type of an image shown in the page, decided by the file's first
// bytes alone (never by its name): PNG, JPEG, GIF, WebP, AVIF, BMP or SVG.
// Nothing for any other content.
std::optional<std::string> image_media_type(std::string_view head);

// The file an image address written in a document names. Relative addresses
// (with their "../") are taken from `document_dir`; absolute paths and
// file:// URLs stand alone. Addresses are URL references: "%20" is a space,
// and a "?query" or "#fragment" is no part of the file name. Other schemes
// (http, data, ...) name no local file.
Result<std::string> resolve_image_address(std::string_view address, std::string_view document_dir);

// An image file opened for reading, with its size and media type.
struct OpenImage {
  int fd = -1;  // owned by the caller
  off_t size = 0;
  std::string media_type;
};

// Opens `path` only when it is a regular file whose content is an image;
// folders, devices, pipes and everything else are refused without being read.
Result<OpenImage> open_local_image(const std::string& path);

// The image that a request of the page's image scheme asks for:
// "<scheme>://local/?dir=<document folder>&src=<address as written>".
Result<OpenImage> open_requested_image(const std::string& uri);

// What an image address written in a document leads to on this machine.
enum class ImageFileKind {
  image,      // an existing regular file whose content is an image
  not_image,  // anything else that exists, or an address that is no usable path
  missing,    // nothing there, or a relative address without a document folder
  not_local,  // a remote or data address, which names no local file
};

struct ImageFile {
  ImageFileKind kind = ImageFileKind::missing;
  std::string path;  // absolute, when the address names a local file
};

// The kind's name as the page reads it: "image", "not-image", "missing",
// "remote".
std::string_view image_file_kind_name(ImageFileKind kind);

// Where `address` leads from the document at `document_path` (empty for a
// document without a file), and whether that is an image by its content.
ImageFile find_image_file(std::string_view address, std::string_view document_path);

// The image file at the absolute `path` as a data: URL, for a page that must
// stand alone. Only a regular file whose content is an image, up to
// kMaxImageBytes, is read.
Result<std::string> image_data_url(const std::string& path);

// What copying one image of a document into another folder did.
enum class CopyOutcome {
  copied,     // written at the same place below the new folder
  present,    // a file with the same bytes is already there
  occupied,   // a different file is in the way; it is left alone
  missing,    // nothing at the address
  not_image,  // not an image by its content, or no usable path: not read
  outside,    // the address leads out of the old folder
  failed,     // reading or writing failed (`error` says why)
};

struct ImageCopy {
  CopyOutcome outcome = CopyOutcome::failed;
  std::string error;
};

// The outcome's name as the page reads it: "copied", "present", "occupied",
// "missing", "not-image", "outside", "failed".
std::string_view copy_outcome_name(CopyOutcome outcome);

// Copies each image that `addresses` (as written in the document) name below
// `from_dir` to the same relative place below `to_dir`, making folders there
// as needed. An existing file is never replaced, no link below `to_dir` is
// followed, and only files that are images by content are read.
Result<std::vector<ImageCopy>> copy_images(const std::string& from_dir, const std::string& to_dir,
                                           const std::vector<std::string>& addresses);

// Writes the image bytes (`data`, base64) into the folder "assets" of
// `document_dir` (made when missing) under a readable form of `name` that no
// file there has yet, and returns the name chosen. An existing file is never
// replaced. Fails above kMaxImageBytes and for bytes that are not an image.
Result<std::string> save_image(std::string document_dir, std::string name, std::string data);

// The readable file name `save_image` starts from: the last path component,
// characters that need escaping in a Markdown link replaced by "-", no
// leading dot, an extension for `media_type` when the name has none.
std::string readable_image_name(std::string_view name, std::string_view media_type);

}  // namespace penrill::images
