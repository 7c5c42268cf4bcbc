#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/responder.hpp"

namespace penrill::shell {

// A shell operation the page may call (set the title, a dialog, ...). Only the
// operations registered here exist for the page: that is how the permission
// grant is enforced.
using Operation = std::function<void(const nlohmann::json& args, Responder responder)>;

class OperationRegistry {
 public:
  void add(std::string name, Operation operation) {
    operations_.insert_or_assign(std::move(name), std::move(operation));
  }
  const Operation* find(const std::string& name) const {
    auto found = operations_.find(name);
    return found == operations_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, Operation> operations_;
};

// Reads an optional string field of an operation's arguments.
inline std::string string_field(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return {};
  auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

}  // namespace penrill::shell
