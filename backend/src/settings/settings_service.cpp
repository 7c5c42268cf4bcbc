/*
 * Connects the settings store to the page through two operations and one event. Both operations
 * take their key through key_of and hand the store's value or error message to the responder.
 * Changes reach the page by way of a store observer, so a set made by other code on the same store
 * is announced too. Replies and events travel as JSON text.
 */
#include "settings/settings_service.hpp"

#include <string>

namespace penrill::settings {

namespace {

constexpr const char* kChangedEvent = "settings-changed";

// Invalid UTF-8 in a string is replaced, because a strict dump would throw inside an operation or
// observer.
std::string dumped(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The key argument, or none when the call names none.
std::optional<std::string> key_of(const nlohmann::json& args) {
  if (!args.is_object()) return std::nullopt;
  auto key = args.find("key");
  if (key == args.end() || key->is_null()) return std::nullopt;
  // A key of the wrong type still counts as given. Treated as absent, it would make settings.get
  // answer with every setting.
  if (!key->is_string()) return std::string{};
  return key->get<std::string>();
}

}  // namespace

Result<shell::ServiceStart> SettingsService::initialize(shell::ServiceContext& context) {
  SettingsStore& store = store_;
  // The lambdas refer to the app and the store themselves, not to this service or these local
  // names, so both objects must outlive the registered callbacks.
  shell::AppHandle& app = context.app;
  store.observe([&app](std::string_view name, const nlohmann::json& value) {
    app.emit(kChangedEvent, dumped({{"key", name}, {"value", value}}));
  });
  context.operations.add("settings.get",
                         [&store](const nlohmann::json& args, shell::Responder responder) {
                           auto key = key_of(args);
                           if (!key) {
                             responder.succeed(dumped(store.all()));
                             return;
                           }
                           auto value = store.get(*key);
                           if (value) {
                             responder.succeed(dumped(value.value()));
                           } else {
                             responder.fail(value.error());
                           }
                         });
  context.operations.add("settings.set",
                         [&store](const nlohmann::json& args, shell::Responder responder) {
                           auto key = key_of(args);
                           if (!key) {
                             responder.fail("settings.set needs the key of a setting");
                             return;
                           }
                           // Reaching this point means key_of found a key, so args is an object. A
                           // null value passes here and is refused by the store's own check.
                           if (!args.contains("value")) {
                             responder.fail("settings.set needs a value for \"" + *key + "\"");
                             return;
                           }
                           // The store runs its observers inside set, so settings-changed is
                           // emitted before the operation is answered.
                           Status stored = store.set(*key, args.at("value"));
                           if (stored) {
                             responder.succeed("null");
                           } else {
                             responder.fail(stored.error());
                           }
                         });
  return shell::ServiceStart::proceed;
}

}  // namespace penrill::settings
