#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a file on disk looked like at one moment: enough of its status to see
// cheaply that it is untouched, and a hash of its content to tell a real
// change from a touch or a rewrite with the same text.
namespace penrill::watch {

struct Fingerprint {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool hashed = false;
  uint64_t hash = 0;

  // Nothing at all about the file changed (same file, same times and size).
  bool same_status(const Fingerprint& other) const;
  // The same content, whatever the status says.
  bool same_content(const Fingerprint& other) const;
};

// A stable 64-bit hash of a text (FNV-1a).
uint64_t content_hash(std::string_view bytes);

// The file's status, following symbolic links; `exists` is false when there
// is no file at `path`.
Fingerprint status_of(const std::string& path);
// The status and the hash of the content; `hashed` stays false when the file
// exists but cannot be read.
Fingerprint fingerprint_of(const std::string& path);

// An opaque text form, kept by the page and in recovery files.
std::string to_token(const Fingerprint& fingerprint);
std::optional<Fingerprint> from_token(std::string_view token);

}  // namespace penrill::watch
