#include "services/single_instance_call.hpp"

#include "base/utf8_text.hpp"

namespace penrill::services {

std::string single_instance_bus_name(std::string_view identifier) {
  return std::string(identifier) + ".SingleInstance";
}

std::string single_instance_object_path(std::string_view bus_name) {
  std::string path = "/";
  for (char c : bus_name) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

std::string valid_utf8(std::string_view text) { return to_text(text); }

GRef<GDBusConnection> open_session_bus() {
  GError* raw_error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!address) return {};
  raw_error = nullptr;
  auto connection = GRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error));
  error.reset(raw_error);
  if (connection) g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return connection;
}

HandOver hand_over(GDBusConnection* bus, const std::string& name, const std::string& path,
                   const std::vector<std::string>& arguments,
                   const std::string& working_directory) {
  std::vector<std::string> texts;
  texts.reserve(arguments.size());
  for (const auto& argument : arguments) texts.push_back(valid_utf8(argument));
  std::vector<const char*> pointers;
  for (const auto& text : texts) pointers.push_back(text.c_str());
  pointers.push_back(nullptr);
  // Sent as its shown text, like the arguments: a path under it then names
  // the folder that is not UTF-8 by its shown text, which the running
  // instance refuses to act on, rather than a file of its own folder.
  std::string directory = valid_utf8(working_directory);

  GError* raw_error = nullptr;
  // No auto-start: a name nobody owns fails at once rather than asking the
  // bus to start a service for it.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name.c_str(), path.c_str(), kSingleInstanceInterface, kSingleInstanceMethod,
      g_variant_new("(^ass)", pointers.data(), directory.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandOverTimeoutMs, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (reply) {
    g_variant_unref(reply);
    return HandOver::taken;
  }
  if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return HandOver::nobody;
  }
  return HandOver::refused;
}

}  // namespace penrill::services
