#pragma once

#include <string>
#include <utility>
#include <variant>

namespace penrill {

// The error side of a Result: one line of text, shown to the user unchanged.
struct Error {
  std::string message;
};

// A command's outcome: its value, or one error string. Commands never throw
// across the command boundary; they return this instead.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

// Result of a command that returns nothing (JSON null on the channel).
struct Unit {};
using Status = Result<Unit>;

inline Status success() { return Unit{}; }
inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace penrill
