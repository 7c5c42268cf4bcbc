/*
 * Captures a file's status and content hash, and converts them to and from a text token.
 * status_of() costs one stat call while fingerprint_of() also reads the whole file, so the two
 * comparisons are separate: same_status() can settle the cheap case before any hashing.
 * hash_file() and content_hash() must give equal results for equal bytes, since texts in memory
 * are compared with files on disk.
 */
#include "watch/fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "fs_cmds/regular_file.hpp"

namespace penrill::watch {

namespace {

// Has to change whenever the token's fields or their order do, or a token kept from before would
// be read into the wrong fields.
constexpr std::string_view kTokenVersion = "f1";
constexpr std::string_view kMissing = "missing";

int64_t nanoseconds(const struct timespec& time) {
  // The cast makes the multiplication 64 bits wide: 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Hashes the file in pieces, without holding all of it at once. Only what
// could be opened as a document is hashed: a pipe or a device put in the
// document's place must not hold the main thread, nor a file of no end.
bool hash_file(const std::string& path, uint64_t& hash) {
  fs_cmds::OpenedFile opened = fs_cmds::open_regular_file(path, fs_cmds::kMaxDocumentBytes);
  if (!opened) return false;
  std::vector<char> piece(256 * 1024);
  // The hash of no bytes is the starting state, from which the loop below repeats content_hash()'s
  // steps piece by piece.
  uint64_t state = content_hash({});
  uint64_t total = 0;
  for (;;) {
    ssize_t got = ::read(opened.fd.get(), piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    // Counts the bytes really read, as a file can grow while it is being read.
    if (total > static_cast<uint64_t>(fs_cmds::kMaxDocumentBytes)) return false;
    for (ssize_t i = 0; i < got; ++i) {
      // Without the cast a byte above 0x7f would be sign-extended where char is signed, and the
      // result would differ from content_hash().
      state ^= static_cast<unsigned char>(piece[static_cast<size_t>(i)]);
      state *= 0x100000001b3ULL;
    }
  }
  hash = state;
  return true;
}

}  // namespace

bool Fingerprint::same_status(const Fingerprint& other) const {
  if (exists != other.exists) return false;
  if (!exists) return true;
  // The change time also shows a rewrite of equal size whose modification time was set back.
  return device == other.device && inode == other.inode && size == other.size &&
         modified_ns == other.modified_ns && changed_ns == other.changed_ns;
}

bool Fingerprint::same_content(const Fingerprint& other) const {
  if (exists != other.exists) return false;
  if (!exists) return true;
  // Without a hash on both sides nothing is known to be equal, so an unreadable file never passes
  // as the same.
  return hashed && other.hashed && size == other.size && hash == other.hash;
}

uint64_t content_hash(std::string_view bytes) {
  uint64_t state = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    state ^= byte;
    state *= 0x100000001b3ULL;
  }
  return state;
}

Fingerprint status_of(const std::string& path) {
  Fingerprint fingerprint;
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return fingerprint;
  fingerprint.exists = true;
  fingerprint.device = status.st_dev;
  fingerprint.inode = status.st_ino;
  fingerprint.size = static_cast<uint64_t>(status.st_size);
  fingerprint.modified_ns = nanoseconds(status.st_mtim);
  fingerprint.changed_ns = nanoseconds(status.st_ctim);
  return fingerprint;
}

Fingerprint fingerprint_of(const std::string& path) {
  Fingerprint fingerprint = status_of(path);
  // The status comes first: a write landing before the read leaves an old status beside the new
  // hash, and the next same_status() fails instead of hiding it.
  if (fingerprint.exists) fingerprint.hashed = hash_file(path, fingerprint.hash);
  return fingerprint;
}

std::string to_token(const Fingerprint& f) {
  if (!f.exists) return std::string(kMissing);
  std::string token(kTokenVersion);
  // Device 1, inode 2, size 3, times 4 and 5, hashed, hash 9 become "f1:1:2:3:4:5:1:9".
  for (uint64_t field :
       {f.device, f.inode, f.size, static_cast<uint64_t>(f.modified_ns),
        static_cast<uint64_t>(f.changed_ns), static_cast<uint64_t>(f.hashed), f.hash}) {
    token += ':';
    token += std::to_string(field);
  }
  return token;
}

std::optional<Fingerprint> from_token(std::string_view token) {
  if (token == kMissing) return Fingerprint{};
  if (!token.starts_with(kTokenVersion)) return std::nullopt;
  token.remove_prefix(kTokenVersion.size());
  uint64_t fields[7];
  for (uint64_t& field : fields) {
    if (token.empty() || token.front() != ':') return std::nullopt;
    token.remove_prefix(1);
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), field);
    // Also refuses an empty field, a minus sign and a number beyond 64 bits.
    if (error != std::errc()) return std::nullopt;
    token.remove_prefix(static_cast<size_t>(end - token.data()));
  }
  // An eighth field or a hashed flag other than 0 or 1 makes the token invalid.
  if (!token.empty() || fields[5] > 1) return std::nullopt;
  Fingerprint f;
  f.exists = true;
  f.device = fields[0];
  f.inode = fields[1];
  f.size = fields[2];
  f.modified_ns = static_cast<int64_t>(fields[3]);
  f.changed_ns = static_cast<int64_t>(fields[4]);
  f.hashed = fields[5] == 1;
  f.hash = fields[6];
  return f;
}

}  // namespace penrill::watch
