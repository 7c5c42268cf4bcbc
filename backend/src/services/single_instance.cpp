#include "services/single_instance.hpp"

#include <gio/gio.h>

#include <atomic>
#include <utility>

#include "base/gobject_ptr.hpp"
#include "shell/main_thread.hpp"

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

// Asks for `name`, queueing behind an owner but never replacing one (nor
// letting anyone replace us). Returns the bus's answer, or 0 when the request
// itself failed.
guint32 request_name(GDBusConnection* bus, const std::string& name) {
  GError* raw_error = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!reply) return 0;
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  return answer;
}

// Lets go of `name` (or of our place in its queue) and waits until the bus has
// done so.
void release_name(GDBusConnection* bus, const std::string& name) {
  VariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr));
}

// A later launch's call until it is answered. Dropped unanswered (the window
// went before the call was served), it answers with an error, so that the
// launch shows its own window.
class PendingCall {
 public:
  explicit PendingCall(GDBusMethodInvocation* invocation) : invocation_(invocation) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    if (invocation_) {
      g_dbus_method_invocation_return_dbus_error(invocation_, "org.freedesktop.DBus.Error.Failed",
                                                 "the window is closing");
    }
  }
  // Takes over the invocation's reference, as the return functions do.
  void answer() {
    g_dbus_method_invocation_return_value(std::exchange(invocation_, nullptr), nullptr);
  }

 private:
  GDBusMethodInvocation* invocation_;
};

}  // namespace

// What a call served on the main thread needs; it outlives the serving side.
struct Forwarding {
  ForwardCallback callback;
  shell::AppHandle* app = nullptr;
  // Set on the main thread as the window starts to close: calls not served by
  // then are refused.
  std::atomic<bool> closing{false};
};

// The owning side: the connection that holds the name (or waits in its
// queue), the registered object and the thread whose loop receives the calls.
struct SingleInstanceService::Serving {
  std::shared_ptr<Forwarding> forwarding;
  std::string name;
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
    unregister();
    if (bus) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  }

  void unregister() {
    if (registration) g_dbus_connection_unregister_object(bus.get(), registration);
    registration = 0;
  }

  static gpointer loop(gpointer data) {
    auto* self = static_cast<Serving*>(data);
    // Our context is this thread's default, so work handed to the main thread
    // is queued there and never run here.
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
    // Served where the window lives, so that the answer tells the launch that
    // a window which is not closing took its file. Unserved (the main loop has
    // ended), the call fails as the connection closes, and the launch shows
    // its own window.
    shell::run_on_main_thread([forwarding = self->forwarding,
                               call = std::make_shared<PendingCall>(invocation),
                               arguments = std::move(arguments),
                               working_directory = std::string(
                                   g_variant_get_string(directory.get(), nullptr))]() mutable {
      if (forwarding->closing) return;
      try {
        forwarding->callback(*forwarding->app, std::move(arguments), std::move(working_directory));
      } catch (...) {
        // The launch that called is answered all the same.
      }
      call->answer();
    });
  }
};

SingleInstanceService::SingleInstanceService(ForwardCallback callback,
                                             std::vector<std::string> arguments,
                                             std::string working_directory, bool hand_over_refused)
    : callback_(std::move(callback)),
      arguments_(std::move(arguments)),
      working_directory_(std::move(working_directory)),
      hand_over_refused_(hand_over_refused) {}

SingleInstanceService::~SingleInstanceService() = default;

Result<shell::ServiceStart> SingleInstanceService::initialize(shell::ServiceContext& context) {
  const std::string name = single_instance_bus_name(context.config.identifier);
  const std::string path = single_instance_object_path(name);

  auto serving = std::make_unique<Serving>();
  serving->forwarding = std::make_shared<Forwarding>();
  serving->forwarding->callback = callback_;
  serving->forwarding->app = &context.app;
  serving->name = name;
  serving->bus = open_session_bus();
  // No bus, or one that refuses us: run alone.
  if (!serving->bus) return shell::ServiceStart::proceed;

  // Serve the object before asking for the name, so that a launch which finds
  // the name owned also finds the method. Calls are received on the service's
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
  if (answer == 0) return shell::ServiceStart::proceed;
  if (answer != kPrimaryOwner && answer != kAlreadyOwner && !hand_over_refused_ &&
      hand_over(serving->bus.get(), name, path, arguments_, working_directory_) ==
          HandOver::taken) {
    // The running instance shows this launch: end without a window.
    return shell::ServiceStart::exit_now;
  }
  // The owner, or queued behind an instance that could not take this launch:
  // this launch shows its own window and serves later ones once the name is
  // its own.
  serving->thread = g_thread_try_new("single-instance", &Serving::loop, serving.get(), nullptr);
  // Without the thread nobody would answer later launches: let go of the name.
  if (serving->thread) serving_ = std::move(serving);
  return shell::ServiceStart::proceed;
}

void SingleInstanceService::window_closing() {
  if (!serving_) return;
  // Later launches are refused from now on, then find neither the object nor
  // the name, and start their own window.
  serving_->forwarding->closing = true;
  serving_->unregister();
  release_name(serving_->bus.get(), serving_->name);
  serving_.reset();
}

}  // namespace penrill::services
