#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/gobject_ptr.hpp"
#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "images/images.hpp"

namespace penrill::images {

namespace {

struct GHashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct GUriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// Enough of the file's start for every image signature, and for an SVG root
// element after a prologue.
constexpr size_t kHeadBytes = 4096;

bool has_scheme(std::string_view address) {
  if (address.empty() || !g_ascii_isalpha(address[0])) return false;
  for (size_t i = 1; i < address.size(); ++i) {
    char c = address[i];
    if (c == ':') return true;
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

Result<std::string> resolve_image_address(std::string_view address, std::string_view document_dir) {
  if (address.empty()) return fail("the image address is empty");
  std::string text(address);
  if (has_scheme(address)) {
    if (!g_str_has_prefix(text.c_str(), "file:") && !g_str_has_prefix(text.c_str(), "FILE:")) {
      return fail("the image address names no local file");
    }
    GCharPtr path(g_filename_from_uri(text.c_str(), nullptr, nullptr));
    if (!path) {
      // Written by hand, a file URL often holds plain spaces or letters
      // beyond ASCII; escape those (existing escapes stay) and read it again.
      GCharPtr escaped(g_uri_escape_string(text.c_str(), ":/%?#@!$&'()*+,;=~", FALSE));
      path.reset(g_filename_from_uri(escaped.get(), nullptr, nullptr));
    }
    if (!path) return fail("the file URL cannot be read as a local path");
    return std::string(path.get());
  }
  size_t end = text.find_first_of("?#");
  if (end != std::string::npos) text.resize(end);
  // Percent escapes are decoded; an escaped NUL byte is refused.
  GCharPtr decoded(g_uri_unescape_string(text.c_str(), nullptr));
  if (!decoded || !*decoded) return fail("the image address is not a valid path");
  if (decoded.get()[0] != '/') {
    if (document_dir.empty()) return fail("a relative image address needs the document's folder");
  }
  // Lexical, as a browser resolves "../" in an address; a relative folder is
  // taken from the working directory, as the document's own path is.
  std::string base(document_dir.empty() ? "/" : document_dir);
  GCharPtr absolute_base(g_canonicalize_filename(base.c_str(), nullptr));
  GCharPtr path(g_canonicalize_filename(decoded.get(), absolute_base.get()));
  return std::string(path.get());
}

Result<OpenImage> open_local_image(const std::string& path) {
  // Looked at before opening: opening a device or a pipe can block or act.
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return fail(system_error_text(errno));
  if (!S_ISREG(status.st_mode)) return fail("not a regular file");

  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return fail(system_error_text(errno));
  // The name may have been swapped for something else in between.
  if (::fstat(fd.get(), &status) != 0) return fail(system_error_text(errno));
  if (!S_ISREG(status.st_mode)) return fail("not a regular file");
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  std::string head(kHeadBytes, '\0');
  ssize_t got;
  do {
    got = ::pread(fd.get(), head.data(), head.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(system_error_text(errno));
  head.resize(static_cast<size_t>(got));
  auto type = image_media_type(head);
  if (!type) return fail("not an image");
  return OpenImage{fd.release(), status.st_size, std::move(*type)};
}

Result<OpenImage> open_requested_image(const std::string& uri) {
  std::unique_ptr<GUri, GUriDeleter> parsed(
      g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr));
  if (!parsed) return fail("malformed image request");
  const char* query = g_uri_get_query(parsed.get());
  if (!query) return fail("the image request names no image");
  std::unique_ptr<GHashTable, GHashTableDeleter> params(
      g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr));
  if (!params) return fail("malformed image request");
  auto param = [&](const char* key) -> std::string_view {
    auto* value = static_cast<const char*>(g_hash_table_lookup(params.get(), key));
    return value ? value : "";
  };
  auto path = resolve_image_address(param("src"), param("dir"));
  if (!path) return fail(path.error());
  return open_local_image(path.value());
}

}  // namespace penrill::images
