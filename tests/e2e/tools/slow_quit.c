/* Preloaded into a running penrill: when its main loop is told to end (the
 * window has been destroyed), it writes the file named by PENRILL_QUIT_MARK
 * and holds the main thread for PENRILL_QUIT_HOLD_MS before letting it end,
 * so that a test can launch again while the instance shuts down. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

void gtk_main_quit(void) {
  const char *mark = getenv("PENRILL_QUIT_MARK");
  const char *hold = getenv("PENRILL_QUIT_HOLD_MS");
  if (mark) {
    int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
  }
  if (hold) {
    long ms = atol(hold);
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
  }
  /* GTK may have been opened with a library of its own (RTLD_LOCAL), out of
   * RTLD_NEXT's reach: ask the loaded GTK itself. */
  void (*quit)(void) = (void (*)(void))dlsym(RTLD_NEXT, "gtk_main_quit");
  if (!quit) {
    void *gtk = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (gtk) quit = (void (*)(void))dlsym(gtk, "gtk_main_quit");
  }
  if (quit) quit();
}
