/*
 * Stores an image that arrives as base64 text in the assets folder beside a document. save_image
 * checks the text, decodes it, finds the type from the content and builds a readable name, then
 * tries that name and numbered variants until one can be created. Nothing is made on disk before
 * the data has passed these checks. The result is the bare file name, without the folder.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/gobject_ptr.hpp"
#include "base/system_error.hpp"
#include "base/write_all.hpp"
#include "images/images.hpp"

namespace penrill::images {

namespace {

constexpr std::string_view kAssetsFolder = "assets";
// Longest name kept from the original, in bytes, before a number and the
// extension are added.
constexpr size_t kMaxStemBytes = 100;
// How many numbered names are tried before giving up.
constexpr int kMaxAttempts = 10000;

std::string cannot_save(std::string_view path, std::string_view error) {
  std::string text = "Cannot save ";
  text.append(path).append(": ").append(error);
  return text;
}

// The subtype serves as the extension, so "image/webp" gives "webp". JPEG and SVG come first
// because theirs would read "jpeg" and "svg+xml".
std::string_view extension_for(std::string_view media_type) {
  if (media_type == "image/jpeg") return "jpg";
  if (media_type == "image/svg+xml") return "svg";
  if (media_type.starts_with("image/")) return media_type.substr(6);
  return "img";
}

// Letters of any script, digits, "-", "_" and "." stay; a run of anything
// else (space, brackets, "#", "%", "?", quotes, controls) becomes one "-".
bool kept(unsigned char c) {
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters; keeping them all leaves those
  // characters whole.
  return c >= 0x80 || g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.';
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
void cut_utf8(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  // text[end] is the first byte dropped. If it continues a character, the cut moves back to where
  // that character starts: with a limit of 100 and a two-byte character at bytes 99 and 100, 99
  // bytes stay.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

// Accepts only the standard alphabet with full padding and no line breaks. Empty text passes here
// and is refused later, when no image type is found for it.
bool valid_base64(std::string_view data) {
  if (data.size() % 4 != 0) return false;
  size_t padding = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (c == '=') {
      // The length is a nonzero multiple of 4 here, so the subtraction cannot wrap.
      if (i < data.size() - 2) return false;
      ++padding;
      continue;
    }
    if (padding > 0) return false;
    if (!g_ascii_isalnum(c) && c != '+' && c != '/') return false;
  }
  return true;
}

// Counts on valid_base64 having passed. "QUI=" gives 4 / 4 * 3 - 1 = 2 bytes, so the limit can be
// checked before anything is decoded.
size_t decoded_size(std::string_view data) {
  size_t padding = data.ends_with("==") ? 2 : data.ends_with("=") ? 1 : 0;
  return data.size() / 4 * 3 - padding;
}

struct SplitName {
  std::string stem;
  std::string extension;  // with its dot, or empty
};

SplitName split_name(const std::string& name) {
  size_t dot = name.rfind('.');
  // A leading dot starts no extension, so ".png" is all stem, while "a.tar.gz" splits into "a.tar"
  // and ".gz".
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string readable_image_name(std::string_view name, std::string_view media_type) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string readable;
  for (unsigned char c : name) {
    // "My photo (1).png" becomes "My-photo-1-.png" here, and the trimming of the stem below makes
    // it "My-photo-1.png".
    if (kept(c)) {
      readable.push_back(static_cast<char>(c));
    } else if (!readable.empty() && readable.back() != '-') {
      readable.push_back('-');
    }
  }
  // No hidden files, no names that read as "." or "..".
  size_t start = readable.find_first_not_of(".-");
  readable.erase(0, start == std::string::npos ? readable.size() : start);
  while (!readable.empty() && (readable.back() == '-' || readable.back() == '.')) {
    readable.pop_back();
  }
  SplitName split = split_name(readable);
  cut_utf8(split.stem, kMaxStemBytes);
  // Splitting off the extension or cutting the stem can leave a new "-" or "." at its end, so it
  // is trimmed again.
  while (!split.stem.empty() && (split.stem.back() == '-' || split.stem.back() == '.')) {
    split.stem.pop_back();
  }
  if (split.stem.empty()) split.stem = "image";
  // The size includes the dot, so one to five characters count as an extension; a longer ending is
  // replaced by the one for the media type.
  if (split.extension.size() <= 1 || split.extension.size() > 6) {
    split.extension = "." + std::string(extension_for(media_type));
  }
  return split.stem + split.extension;
}

Result<std::string> save_image(std::string document_dir, std::string name, std::string data) {
  if (document_dir.empty()) return fail(cannot_save(name, "the document has no folder yet"));
  std::string folder = document_dir + "/" + std::string(kAssetsFolder);
  std::string wanted = folder + "/" + name;

  if (!valid_base64(data)) return fail(cannot_save(wanted, "the image data is not valid base64"));
  if (decoded_size(data) > kMaxImageBytes) {
    return fail(cannot_save(wanted, "the image is larger than the limit of " +
                                        std::to_string(kMaxImageBytes >> 20) + " MiB"));
  }
  gsize size = 0;
  std::unique_ptr<guchar, GFreeDeleter> bytes(g_base64_decode(data.c_str(), &size));
  // The text is a third larger than the image and no longer needed, so its memory is given back
  // before the write.
  data.clear();
  data.shrink_to_fit();

  std::string_view head(reinterpret_cast<const char*>(bytes.get()), std::min<size_t>(size, 4096));
  auto type = image_media_type(head);
  if (!type) {
    return fail(cannot_save(wanted, "not a PNG, JPEG, GIF, WebP, AVIF, BMP or SVG image"));
  }

  std::string readable = readable_image_name(name, *type);
  wanted = folder + "/" + readable;
  // Only the last folder is made, so the document's own folder must exist.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return fail(cannot_save(wanted, system_error_text(errno)));
  }

  // Splitting again puts the number before the extension: "image.png", then "image-1.png",
  // "image-2.png".
  SplitName split = split_name(readable);
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::string chosen =
        attempt == 0 ? readable : split.stem + "-" + std::to_string(attempt) + split.extension;
    std::string path = folder + "/" + chosen;
    // O_EXCL: a file that exists, or appears meanwhile, is never written over.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      // Only a taken name is worth another number; other errors end the search at once.
      if (errno == EEXIST) continue;
      return fail(cannot_save(path, system_error_text(errno)));
    }
    int error = write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.get()), size));
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
      ::unlink(path.c_str());  // ours, and incomplete
      return fail(cannot_save(path, system_error_text(error)));
    }
    return chosen;
  }
  return fail(cannot_save(wanted, "no free file name is left"));
}

}  // namespace penrill::images
