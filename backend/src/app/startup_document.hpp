#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/service.hpp"

namespace penrill::startup {

// Where the page asks for the document it starts with.
inline constexpr const char* kStartupDocumentPath = "/startup-document";

// The body the page gets there: one line of JSON naming the file, then the
// file's text exactly as read. The line is `null` when no file was named,
// {"path": ...} when the file was read, and {"path": ..., "error": message}
// when it could not be (the message as `open_file` words it).
std::string startup_document_body(const std::optional<std::string>& path,
                                  const Result<std::string>& text);

// Reads the file named on the command line on a thread of its own while the
// web view and the page start, and hands it to
// the page at kStartupDocumentPath in one answer: no command round trips, no
// JSON escaping of the text, and the page may ask for it before its scripts
// run. What the page gets is what `open_file` would give it at that moment:
// a file changed since it was read is read again, and a later request (a
// reloaded page) reads the file anew.
class StartupDocumentService final : public shell::Service {
 public:
  // Told, on the main thread, each time a text of `path` was handed over,
  // as `open_file` tells the document watch of its reads.
  using ReadObserver = std::function<void(const std::string& path)>;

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

  // Whether the early read has ended (for tests).
  bool early_read_ended() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace penrill::startup
