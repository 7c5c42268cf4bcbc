/* Prints every startup-notification message sent on the display, one a line
 * as it completes ("new: ...", "remove: ID=..."), the way a desktop's launch
 * feedback receives them: client messages to the root window, in pieces of
 * 20 bytes, ended by a NUL byte. Prints "listening" once ready. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

#define SENDERS 16
#define LENGTH 4096

struct pending {
  Window sender;
  size_t length;
  char text[LENGTH];
};

int main(void) {
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "startup_listen: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
  XSelectInput(display, root, PropertyChangeMask);
  XSync(display, False);
  printf("listening\n");
  fflush(stdout);

  static struct pending pending[SENDERS];
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.format != 8) continue;
    Atom type = event.xclient.message_type;
    if (type != begin && type != more) continue;
    struct pending *slot = NULL;
    for (int i = 0; i < SENDERS && !slot; ++i)
      if (pending[i].sender == event.xclient.window) slot = &pending[i];
    if (type == begin) {
      if (!slot)
        for (int i = 0; i < SENDERS && !slot; ++i)
          if (pending[i].sender == 0) slot = &pending[i];
      if (!slot) continue;
      slot->sender = event.xclient.window;
      slot->length = 0;
    }
    if (!slot) continue;
    for (int i = 0; i < 20; ++i) {
      char c = event.xclient.data.b[i];
      if (c == '\0') {
        slot->text[slot->length] = '\0';
        printf("%s\n", slot->text);
        fflush(stdout);
        slot->sender = 0;
        slot->length = 0;
        break;
      }
      if (slot->length + 1 < LENGTH) slot->text[slot->length++] = c;
    }
  }
}
