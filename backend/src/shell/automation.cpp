/*
 * Answers WebKit's automation signals for one existing view. Allowing automation stores the view
 * and the program's name and version in a target, and when a session starts, that target describes
 * the program to the driver and supplies the view.
 */
#include "shell/automation.hpp"

#include <cstdio>
#include <string>

namespace penrill::shell {

namespace {

struct AutomationTarget {
  WebKitWebView* view = nullptr;
  int major = 0, minor = 0, micro = 0;
  std::string name;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AutomationTarget*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* target = static_cast<AutomationTarget*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, target->name.c_str());
  webkit_application_info_set_version(info, target->major, target->minor, target->micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Connected per session, because the session object exists only once the driver has started it.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), target);
}

}  // namespace

void allow_automation(WebKitWebContext* context, const Config& config, WebKitWebView* view) {
  auto* target = new AutomationTarget;
  target->view = view;
  target->name = config.product_name;
  // Parts that do not parse keep their zero: "2.4" gives 2, 4, 0.
  std::sscanf(config.version.c_str(), "%d.%d.%d", &target->major, &target->minor, &target->micro);
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The target belongs to the signal connection and is deleted with it.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), target,
      [](gpointer data, GClosure*) { delete static_cast<AutomationTarget*>(data); },
      GConnectFlags{});
}

}  // namespace penrill::shell
