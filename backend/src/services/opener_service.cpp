/*
 * Turns "opener.open_path" requests into asynchronous launches of the desktop's default
 * application. The path is first checked by open_refusal, then uri_for gives it the address form
 * that GIO launches by, and on_launched answers when GIO reports the outcome. The responder
 * follows the request: a refusal uses it at once, otherwise it waits on the heap for the callback.
 */
#include "services/opener_service.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/gobject_ptr.hpp"
#include "base/json_text.hpp"

namespace penrill::services {

namespace {

std::string uri_for(const std::string& target) {
  GCharPtr scheme(g_uri_parse_scheme(target.c_str()));
  if (scheme) return target;
  GRef<GFile> file = GRef<GFile>::adopt(g_file_new_for_path(target.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  return uri.get();
}

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back ownership of the responder that the operation's handler allocated, so that it is
  // freed on both the failing and the succeeding path.
  std::unique_ptr<shell::Responder> responder(static_cast<shell::Responder*>(data));
  GError* raw_error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &raw_error)) {
    GErrorPtr error(raw_error);
    responder->fail(error ? error->message : "the desktop could not open the file");
    return;
  }
  responder->succeed(kJsonNull);
}

}  // namespace

std::optional<std::string> open_refusal(const std::string& target) {
  if (target.empty()) return "Not allowed to open an empty path";
  if (target.find('\0') != std::string::npos) {
    return "Cannot open " + target + ": file name contained an unexpected NUL byte";
  }
  return std::nullopt;
}

Result<shell::ServiceStart> OpenerService::initialize(shell::ServiceContext& context) {
  // What the program set in its own environment stays its own: the
  // application opened for the user starts with the user's environment.
  std::vector<std::string> own_variables;
  for (const shell::EnvironmentSetting& setting : context.config.environment) {
    own_variables.push_back(setting.name);
  }
  // The names are captured by copy because the handler runs after initialize has returned and its
  // vector is gone.
  context.operations.add(
      "opener.open_path", [own_variables](const nlohmann::json& args, shell::Responder responder) {
        std::string target = shell::string_field(args, "path");
        if (auto refusal = open_refusal(target)) {
          responder.fail(*refusal);
          return;
        }
        std::string uri = uri_for(target);
        auto launch = GRef<GAppLaunchContext>::adopt(g_app_launch_context_new());
        for (const std::string& name : own_variables) {
          g_app_launch_context_unsetenv(launch.get(), name.c_str());
        }
        g_app_info_launch_default_for_uri_async(uri.c_str(), launch.get(), nullptr, on_launched,
                                                new shell::Responder(std::move(responder)));
      });
  return shell::ServiceStart::proceed;
}

}  // namespace penrill::services
