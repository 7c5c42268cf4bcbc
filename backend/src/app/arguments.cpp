/*
 * Turns the JSON arguments of a page call into plain strings, or into an error text that names the
 * key and the command. Both readers stop at the first problem and drop what they had collected, so
 * a caller gets either the full list or an error. The wording comes from shared helpers: one
 * frames the message, the others fill in a missing key or the kind of value found.
 */
#include "app/arguments.hpp"

namespace penrill::app::commands {

namespace {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view detail) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += detail;
  return text;
}

}  // namespace

std::string describe_json_kind(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return "boolean `" + value.dump() + "`";
    // The JSON library keeps non-negative parsed integers as unsigned and negative ones as signed;
    // both read as "integer" here.
    case Type::number_integer:
    case Type::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Type::number_float:
      return "floating point `" + value.dump() + "`";
    case Type::string:
      // dump() already puts quotes around a string, so no backticks are added.
      return "string " + value.dump();
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    default:
      return "unknown value";
  }
}

namespace {

// For key "path" of "open_file" the full text is: invalid args `path` for command `open_file`:
// command open_file missing required key path.
std::string missing_key(std::string_view command, std::string_view key) {
  std::string detail = "command ";
  detail += command;
  detail += " missing required key ";
  detail += key;
  return argument_error(command, key, detail);
}

}  // namespace

Result<std::vector<std::string>> read_string_args(const nlohmann::json& args,
                                                  std::string_view command,
                                                  std::span<const std::string_view> keys) {
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (std::string_view key : keys) {
    const nlohmann::json* value = nullptr;
    // Arguments that are not an object count as having no keys, so the first key is reported
    // missing. With no keys to read, whatever was sent is accepted.
    if (args.is_object()) {
      auto found = args.find(key);
      if (found != args.end()) value = &*found;
    }
    if (!value) return fail(missing_key(command, key));
    if (!value->is_string()) {
      return fail(argument_error(
          command, key, "invalid type: " + describe_json_kind(*value) + ", expected a string"));
    }
    values.push_back(value->get<std::string>());
  }
  return values;
}

Result<std::vector<std::string>> read_string_list_arg(const nlohmann::json& args,
                                                      std::string_view command,
                                                      std::string_view key) {
  // The key must be known to exist before the lookup below, because operator[] on a constant JSON
  // object does not allow a missing key.
  if (!args.is_object() || !args.contains(key)) return fail(missing_key(command, key));
  const nlohmann::json& list = args[std::string(key)];
  if (!list.is_array()) {
    return fail(argument_error(
        command, key, "invalid type: " + describe_json_kind(list) + ", expected a sequence"));
  }
  std::vector<std::string> values;
  values.reserve(list.size());
  // An empty list gives an empty result, not an error. One item of another type fails the whole
  // list.
  for (const nlohmann::json& item : list) {
    if (!item.is_string()) {
      return fail(argument_error(
          command, key, "invalid type: " + describe_json_kind(item) + ", expected a string"));
    }
    values.push_back(item.get<std::string>());
  }
  return values;
}

}  // namespace penrill::app::commands
