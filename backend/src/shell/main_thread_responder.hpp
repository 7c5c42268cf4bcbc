#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "shell/main_thread.hpp"
#include "shell/responder.hpp"

namespace penrill::shell {

using MainThreadQueue = std::function<void(std::function<void()>)>;

// A responder for a call whose pending `state` may be used and released on
// the main thread only (a WebKit reply and its script context). Whichever
// thread answers, `deliver(state, reply)` runs on the main thread, and the
// sink hands its reference to that work: the last one is never dropped on
// the answering thread.
template <class State, class Deliver>
Responder main_thread_responder(std::shared_ptr<State> state, Deliver deliver,
                                MainThreadQueue queue = run_on_main_thread) {
  return Responder([state = std::move(state), deliver = std::move(deliver),
                    queue = std::move(queue)](Reply answer) mutable {
    queue([state = std::move(state), deliver, answer = std::move(answer)] {
      deliver(*state, answer);
    });
  });
}

}  // namespace penrill::shell
