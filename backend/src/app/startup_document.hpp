#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/service.hpp"

namespace penrill::app::startup {

// Where the page asks for the document it starts with, and for the rest of
// a long one handed over in two parts.
inline constexpr const char* kStartupDocumentPath = "/startup-document";
inline constexpr const char* kStartupDocumentRestPath = "/startup-document-rest";

// A long text goes to the page in two parts: the first holds far more than a
// screenful, so that the page can show its first screen while the rest has
// not been moved into it yet; moving ten megabytes into the page would hold
// up its scripts. Texts shorter than kPartedFrom go whole.
inline constexpr size_t kFirstPartBytes = 128 * 1024;
inline constexpr size_t kPartedFrom = 2 * kFirstPartBytes;

// Where the first part of `text` ends: after the last line end within its
// first kFirstPartBytes, so that both parts are whole lines of UTF-8. The
// text's size when it goes whole: it is short, holds no line end there, or
// holds "]:" anywhere (a link definition may stand anywhere in the text, and
// the page needs all of them to show any part of it).
size_t first_part_end(const std::string& text);

// The body the page gets there: one line of JSON naming the file, then the
// file's text exactly as read. The line is `null` when no file was named,
// {"path": ...} when the file was read, and {"path": ..., "error": message}
// when it could not be (the message as `open_file` words it). With `rest`,
// the line says {"path": ..., "rest": true} and the body holds only the text
// before first_part_end: the rest is asked for at kStartupDocumentRestPath.
std::string startup_document_body(const std::optional<std::string>& path,
                                  const Result<std::string>& text, bool rest = false);

// The body at kStartupDocumentRestPath: {"path": ...} and the text's rest,
// or `null` when no rest is waiting (each rest is handed over once).
std::string startup_rest_body(const std::optional<std::string>& path,
                              const std::optional<std::string>& rest);

// Reads the file named on the command line on a thread of its own while the
// web view and the page start, and hands it to
// the page at kStartupDocumentPath in one answer: no command round trips, no
// JSON escaping of the text, and the page may ask for it before its scripts
// run. A long text goes in two parts (first_part_end), both from the same
// read. What the page gets is what `open_file` would give it at that moment:
// a file changed since it was read is read again, and a later request (a
// reloaded page) reads the file anew.
class StartupDocumentService final : public shell::Service {
 public:
  // Told, on the main thread, each time a text of `path` was handed over,
  // with the text's content hash (watch::content_hash, reckoned on the
  // reading thread), as `open_file` tells the document watch of its reads.
  using ReadObserver = std::function<void(const std::string& path, uint64_t content_hash)>;

  StartupDocumentService(std::optional<std::string> path, ReadObserver observe_read);
  ~StartupDocumentService() override;

  Result<shell::ServiceStart> initialize(shell::ServiceContext& context) override;

  // Starts reading the file on a thread of its own (once). Meant for right
  // after the window and its page load were started, so that the read does
  // not compete with them for the processor; a request that comes first
  // starts it.
  void start_reading();

  // Hands the start-up document to `reply` (on the main thread): at once when
  // the early read has ended, otherwise when it ends. Also what a page request
  // runs; public for tests that have no page.
  void answer(shell::ResourceReply reply);

  // Hands the rest of the text last handed over in two parts to `reply`,
  // once; what a page request at kStartupDocumentRestPath runs.
  void answer_rest(shell::ResourceReply reply);

  // Whether the early read has ended (for tests).
  bool early_read_ended() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace penrill::app::startup
