/*
 * Builds the GTK window with its WebKit view and keeps that view on the built-in page.
 * create_web_window makes both objects, connects the signal handlers defined above it and only
 * then starts the load, so even the first navigation passes through on_decide_policy. Handlers
 * that report to the shell get the WindowCallbacks pointer as their signal data and call through
 * it; the others need no state. Closing takes two steps: on_delete_event asks whether the window
 * may go, and on_destroy reports that it has gone.
 */
#include "shell/web_window.hpp"

#include <array>
#include <string>
#include <string_view>

#include "base/gobject_ptr.hpp"
#include "shell/asset_scheme.hpp"

namespace penrill::shell {

namespace {

// Context-menu entries that would leave or reload the page, or open another
// window; editing entries (cut, copy, paste, spelling) stay.
constexpr std::array kRemovedMenuActions{
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
};

// Only the built-in page, and the empty documents that frames made by the page
// itself start with.
bool allowed_navigation(const char* uri) {
  if (is_built_in_uri(uri)) return true;
  // The null test has to come first, because building a string_view from a null pointer is
  // undefined. Both names must match in full.
  return uri && (std::string_view(uri) == "about:blank" || std::string_view(uri) == "about:srcdoc");
}

// TRUE tells WebKit that the decision was made here; FALSE leaves other decision types, such as
// those on responses, to WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (allowed_navigation(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// on_demand leaves the switch and shares the final return, so a value outside the enumerators also
// ends up as on-demand.
WebKitHardwareAccelerationPolicy webkit_policy(HardwareAcceleration policy) {
  switch (policy) {
    case HardwareAcceleration::always:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    case HardwareAcceleration::never:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    case HardwareAcceleration::on_demand:
      break;
  }
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
}

// Null tells WebKit that no view was made for the request, so no second window appears.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  GList* items = webkit_context_menu_get_items(menu);
  for (GList* node = items; node;) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    // Step on before the removal below: removing the item frees its list node, and node->next
    // could no longer be read.
    node = node->next;
    auto action = webkit_context_menu_item_get_stock_action(item);
    for (auto removed : kRemovedMenuActions) {
      if (action == removed) {
        webkit_context_menu_remove(menu, item);
        break;
      }
    }
  }
  // FALSE lets the signal go on to handlers connected later, which then receive the menu already
  // trimmed here.
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu
}

// The web process ended unexpectedly: show the page again rather than a blank window.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // Ended on purpose, as the window closes.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // The callback runs before the reload, so the shell hears of the lost page before a new one
  // starts loading.
  static_cast<WindowCallbacks*>(data)->page_lost();
  webkit_web_view_reload(view);
}

// GTK destroys the window after a delete-event unless a handler returns TRUE, so the callback's
// "keep it" maps to TRUE. With FALSE the destruction follows and on_destroy runs.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* callbacks = static_cast<WindowCallbacks*>(data);
  return callbacks->close_requested() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<WindowCallbacks*>(data)->destroyed(); }

void set_icon(GtkWindow* window, const WindowConfig& config) {
  // The pixbuf below reads icon_size rows of icon_size * 4 bytes, so the buffer must have exactly
  // that size: an icon of 32 needs 32 * 32 * 4 = 4096 bytes. Without a matching icon the window
  // simply gets none.
  if (config.icon_size <= 0 ||
      config.icon_rgba.size() != static_cast<size_t>(config.icon_size * config.icon_size * 4)) {
    return;
  }
  // The pixbuf borrows these bytes instead of copying them, and with no destroy function it never
  // frees them. They must stay in place for as long as the pixbuf is in use, which can be longer
  // than this call, since the window takes its own reference.
  GRef<GdkPixbuf> icon = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, config.icon_size, config.icon_size,
      config.icon_size * 4, nullptr, nullptr));
  gtk_window_set_icon(window, icon.get());
}

}  // namespace

// Only the start is compared, so whatever follows the origin is accepted. Null counts as not built
// in.
bool is_built_in_uri(const char* uri) {
  return uri && std::string_view(uri).starts_with(kAssetOrigin);
}

WebWindow create_web_window(const WindowConfig& config, WebKitWebContext* context,
                            WebKitUserContentManager* content, bool controlled_by_automation,
                            WindowCallbacks* callbacks) {
  WebWindow made;
  made.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(made.window, config.title.c_str());
  gtk_window_set_default_size(made.window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  gtk_window_set_resizable(made.window, config.resizable);
  gtk_window_set_decorated(made.window, config.decorated);
  gtk_window_set_focus_on_map(made.window, config.focus);
  gtk_window_set_accept_focus(made.window, true);
  set_icon(made.window, config);

  // These three properties can be set only while the view is constructed, hence g_object_new with
  // properties rather than setters afterwards.
  made.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", controlled_by_automation, nullptr));
  // When the config names no policy, WebKit's own default stays in force.
  if (config.hardware_acceleration) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(made.view),
                                                     webkit_policy(*config.hardware_acceleration));
  }
  g_signal_connect(made.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(made.view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(made.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(made.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   callbacks);
  // Adding the view sinks its floating reference, so the window now owns it and made.view is a
  // plain borrowed pointer.
  gtk_container_add(GTK_CONTAINER(made.window), GTK_WIDGET(made.view));

  g_signal_connect(made.window, "delete-event", G_CALLBACK(on_delete_event), callbacks);
  g_signal_connect(made.window, "destroy", G_CALLBACK(on_destroy), callbacks);

  // Origin and page are joined as they stand, so a slash between them has to come from one of the
  // two.
  std::string uri = std::string(kAssetOrigin) + config.page;
  webkit_web_view_load_uri(made.view, uri.c_str());
  // Shows the view along with the window. If config.visible is false, both stay hidden until the
  // caller shows them.
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(made.window));
  gtk_widget_grab_focus(GTK_WIDGET(made.view));
  return made;
}

}  // namespace penrill::shell
