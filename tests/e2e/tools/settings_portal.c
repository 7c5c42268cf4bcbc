/* A stand-in for the desktop's settings portal on the test's session bus: it
 * owns org.freedesktop.portal.Desktop and answers Read and ReadOne for
 * org.freedesktop.appearance color-scheme with the number it was started
 * with. Each line read on stdin holding a number sets the scheme to it and
 * emits SettingChanged. It prints "ready" once it owns the name and ends when
 * stdin closes. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Serves one D-Bus object whose answers come from a single number, scheme, which on_call reads and
   on_line changes. main connects to the session bus, registers the object, asks for the name and
   then runs the main loop. The callbacks all run from that loop, so scheme and bus need no lock.
   The XML below is what GDBus checks incoming calls against, so it must agree with what on_call
   and on_get return. */
static const char kIntrospection[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

static const char kPath[] = "/org/freedesktop/portal/desktop";
static const char kInterface[] = "org.freedesktop.portal.Settings";

static guint32 scheme;
static GDBusConnection *bus;

/* Serves both methods, since they take the same two strings. GDBus has already matched the
   arguments to the introspection data, so they can be unpacked without a check. */
static void on_call(GDBusConnection *connection, const char *sender, const char *path,
                    const char *interface, const char *method, GVariant *parameters,
                    GDBusMethodInvocation *invocation, gpointer data) {
  const char *space = NULL, *key = NULL;
  /* The & form borrows the strings from parameters, so they are not freed here. */
  g_variant_get(parameters, "(&s&s)", &space, &key);
  if (strcmp(space, "org.freedesktop.appearance") != 0 || strcmp(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    return;
  }
  GVariant *value = g_variant_new_uint32(scheme);
  /* Read wraps the value in one variant more than ReadOne does. */
  if (strcmp(method, "Read") == 0) value = g_variant_new_variant(value);
  /* The outer v is the method's declared result. With scheme 1, ReadOne returns a variant holding
     1, and Read a variant holding a variant holding 1. */
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

/* version is the one property in the XML, so the name is not looked at. The value must be a uint32
   to match its type u. */
static GVariant *on_get(GDBusConnection *connection, const char *sender, const char *path,
                        const char *interface, const char *property, GError **error,
                        gpointer data) {
  return g_variant_new_uint32(2);
}

static const GDBusInterfaceVTable kVtable = {on_call, on_get, NULL};

static void on_acquired(GDBusConnection *connection, const char *name, gpointer data) {
  printf("ready\n");
  /* Output to a pipe is buffered, so without the flush a waiting reader would not see the line. */
  fflush(stdout);
}

/* Called when the name is already taken, and also if it is lost later. */
static void on_lost(GDBusConnection *connection, const char *name, gpointer data) {
  fprintf(stderr, "settings_portal: could not own %s\n", name);
  exit(1);
}

static gboolean on_line(GIOChannel *channel, GIOCondition condition, gpointer data) {
  char *line = NULL;
  GIOStatus status = g_io_channel_read_line(channel, &line, NULL, NULL, NULL);
  /* End of input lands here as well as a read error, and either one ends the program through the
     loop. */
  if (status != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(data);
    return G_SOURCE_REMOVE;
  }
  /* Parsing stops at the line ending. A line with no number gives 0, which is still stored and
     announced. */
  scheme = (guint32)strtoul(line, NULL, 10);
  g_free(line);
  g_dbus_connection_emit_signal(bus, NULL, kPath, kInterface, "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance",
                                              "color-scheme", g_variant_new_uint32(scheme)),
                                NULL);
  /* Pushes the signal out to the bus before "sent" is printed, so whoever reads that line knows
     the signal has left this process. */
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  printf("sent %u\n", scheme);
  fflush(stdout);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
  scheme = argc > 1 ? (guint32)strtoul(argv[1], NULL, 10) : 0;
  GError *error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "settings_portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  /* The object is registered before the name is requested, so a client that sees the name appear
     can call it at once. */
  g_dbus_connection_register_object(bus, kPath, info->interfaces[0], &kVtable, NULL, NULL, NULL);
  GMainLoop *loop = g_main_loop_new(NULL, FALSE);
  /* Without queueing, a name that is already owned leads straight to on_lost instead of a silent
     wait. */
  guint owner = g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                                             G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_acquired,
                                             on_lost, NULL, NULL);
  GIOChannel *input = g_io_channel_unix_new(0);
  /* The hang-up condition wakes on_line when the other end closes stdin, even with no data left to
     read. */
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_line, loop);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  /* Sends what is still queued, such as the release of the name, before the process exits. */
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  return 0;
}
