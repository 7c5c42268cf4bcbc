#include "services/single_instance.hpp"

#include <gio/gio.h>

#include <atomic>

#include "base/gobject_ptr.hpp"
#include "services/single_instance_call.hpp"

namespace penrill::services {

namespace {

constexpr const char* kInterfaceXml =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg type='as' name='arguments' direction='in'/>"
    "      <arg type='s' name='working_directory' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// Answers of the bus's RequestName.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

struct VariantDeleter {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

struct NodeInfoDeleter {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

struct MainContextDeleter {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using MainContextPtr = std::unique_ptr<GMainContext, MainContextDeleter>;

// Asks for `name` without queueing and without letting anyone replace us.
// Returns the bus's answer, or 0 when the request itself failed.
guint32 request_name(GDBusConnection* bus, const std::string& name) {
  GError* raw_error = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(),
                    static_cast<guint32>(G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE)),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!reply) return 0;
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  return answer;
}

}  // namespace

// The owning side: the connection that holds the name, the registered object
// and the thread whose loop runs the forwarding callback.
struct SingleInstanceService::Serving {
  ForwardCallback callback;
  shell::AppHandle* app = nullptr;
  GRef<GDBusConnection> bus;
  MainContextPtr context{g_main_context_new()};
  guint registration = 0;
  GThread* thread = nullptr;
  std::atomic<bool> stopping{false};

  ~Serving() {
    if (thread) {
      stopping = true;
      g_main_context_wakeup(context.get());
      g_thread_join(thread);
    }
    if (registration) g_dbus_connection_unregister_object(bus.get(), registration);
    if (bus) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  }

  static gpointer loop(gpointer data) {
    auto* self = static_cast<Serving*>(data);
    // Our context is this thread's default, so work the callback hands to the
    // main thread is queued there and never run here.
    g_main_context_push_thread_default(self->context.get());
    while (!self->stopping) g_main_context_iteration(self->context.get(), TRUE);
    g_main_context_pop_thread_default(self->context.get());
    return nullptr;
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Serving*>(data);
    if (g_strcmp0(method, kSingleInstanceMethod) != 0 ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ass)"))) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "no method %s", method);
      return;
    }
    VariantPtr list(g_variant_get_child_value(parameters, 0));
    VariantPtr directory(g_variant_get_child_value(parameters, 1));
    std::vector<std::string> arguments;
    gsize count = g_variant_n_children(list.get());
    arguments.reserve(count);
    for (gsize i = 0; i < count; ++i) {
      VariantPtr element(g_variant_get_child_value(list.get(), i));
      arguments.emplace_back(g_variant_get_string(element.get(), nullptr));
    }
    try {
      self->callback(*self->app, std::move(arguments),
                     g_variant_get_string(directory.get(), nullptr));
    } catch (...) {
      // The launch that called is answered all the same.
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
};

SingleInstanceService::SingleInstanceService(ForwardCallback callback,
                                             std::vector<std::string> arguments,
                                             std::string working_directory)
    : callback_(std::move(callback)),
      arguments_(std::move(arguments)),
      working_directory_(std::move(working_directory)) {}

SingleInstanceService::~SingleInstanceService() = default;

Result<shell::ServiceStart> SingleInstanceService::initialize(shell::ServiceContext& context) {
  const std::string name = single_instance_bus_name(context.config.identifier);
  const std::string path = single_instance_object_path(name);

  auto serving = std::make_unique<Serving>();
  serving->callback = callback_;
  serving->app = &context.app;
  serving->bus = open_session_bus();
  // No bus, or one that refuses us: run alone.
  if (!serving->bus) return shell::ServiceStart::proceed;

  // Serve the object before asking for the name, so that a launch which finds
  // the name owned also finds the method. Calls are handled on the service's
  // own context; until its thread runs they wait there.
  static const std::unique_ptr<GDBusNodeInfo, NodeInfoDeleter> node(
      g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr));
  static const GDBusInterfaceVTable vtable{&Serving::on_method_call, nullptr, nullptr, {}};
  g_main_context_push_thread_default(serving->context.get());
  serving->registration =
      g_dbus_connection_register_object(serving->bus.get(), path.c_str(), node->interfaces[0],
                                        &vtable, serving.get(), nullptr, nullptr);
  g_main_context_pop_thread_default(serving->context.get());
  if (serving->registration == 0) return shell::ServiceStart::proceed;

  guint32 answer = request_name(serving->bus.get(), name);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    serving->thread = g_thread_try_new("single-instance", &Serving::loop, serving.get(), nullptr);
    // Without the thread nobody would answer later launches: let go of the name.
    if (serving->thread) serving_ = std::move(serving);
    return shell::ServiceStart::proceed;
  }
  if (answer == 0) return shell::ServiceStart::proceed;

  // Another instance owns the name: hand over and end without a window.
  g_dbus_connection_unregister_object(serving->bus.get(), serving->registration);
  serving->registration = 0;
  hand_over(serving->bus.get(), name, path, arguments_, working_directory_);
  return shell::ServiceStart::exit_now;
}

}  // namespace penrill::services
