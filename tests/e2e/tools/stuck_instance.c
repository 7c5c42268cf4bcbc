/* A stand-in for a running penrill that cannot take a later launch: it owns
 * the single-instance name on the test's session bus and serves
 * ExecuteCallback, which it either never answers ("silent") or answers with
 * an error ("fail"). It prints "ready" once it owns the name, "called" and the
 * handed-over arguments for each call, and ends when stdin closes. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

static const char kIntrospection[] =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' direction='in'/>"
    "<arg type='s' direction='in'/></method>"
    "</interface></node>";

static gboolean silent;
static GPtrArray *unanswered;

static void on_call(GDBusConnection *connection, const char *sender, const char *path,
                    const char *interface, const char *method, GVariant *parameters,
                    GDBusMethodInvocation *invocation, gpointer data) {
  GVariant *arguments = g_variant_get_child_value(parameters, 0);
  printf("called");
  for (gsize i = 0; i < g_variant_n_children(arguments); ++i) {
    const char *argument = NULL;
    g_variant_get_child(arguments, i, "&s", &argument);
    printf(" %s", argument);
  }
  printf("\n");
  fflush(stdout);
  g_variant_unref(arguments);
  if (silent) {
    g_ptr_array_add(unanswered, invocation); /* kept, never answered */
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                             "cannot take it");
}

static const GDBusInterfaceVTable kVtable = {on_call, NULL, NULL};

static gboolean on_stdin(GIOChannel *channel, GIOCondition condition, gpointer loop) {
  char buffer[256];
  gsize got = 0;
  GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &got, NULL);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
  silent = argc > 1 && strcmp(argv[1], "silent") == 0;
  unanswered = g_ptr_array_new();
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  if (!bus) return 1;
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  g_dbus_connection_register_object(bus, "/org/penrill/editor/SingleInstance",
                                    node->interfaces[0], &kVtable, NULL, NULL, NULL);
  GVariant *reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.penrill.editor.SingleInstance", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, NULL, NULL);
  guint32 answer = 0;
  if (reply) g_variant_get(reply, "(u)", &answer);
  if (answer != 1) return 1;
  printf("ready\n");
  fflush(stdout);
  GMainLoop *loop = g_main_loop_new(NULL, FALSE);
  GIOChannel *input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, loop);
  g_main_loop_run(loop);
  return 0;
}
