#pragma once

#include <functional>
#include <string>
#include <utility>

namespace penrill::shell {

// The answer to one page call: a JSON text on success, one line of text on failure.
struct Reply {
  bool ok = false;
  std::string body;
};

// Answers one page call exactly once. Move-only; a responder that is dropped
// without an answer rejects the call, so the page's promise always settles.
// The sink decides on which thread the answer is delivered.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;

  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept {
    if (this != &other) {
      drop();
      sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() { drop(); }

  void succeed(std::string json) { answer(Reply{true, std::move(json)}); }
  void fail(std::string message) { answer(Reply{false, std::move(message)}); }

 private:
  void answer(Reply reply) {
    if (!sink_) return;
    auto sink = std::exchange(sink_, nullptr);
    sink(std::move(reply));
  }
  void drop() {
    if (sink_) fail("the call ended without an answer");
  }

  Sink sink_;
};

}  // namespace penrill::shell
