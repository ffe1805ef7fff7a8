// A stray shown window for the tests of the harness's window lookup: a 1×1 window titled as the
// first argument, mapped at the bottom of the stack (so a name search meets it first), until the
// process is ended. It prints its window id once it is shown.
#include <X11/Xlib.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv) {
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "could not open the display\n");
    return 1;
  }
  Window win = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XStoreName(display, win, argc > 1 ? argv[1] : "zentrove");
  XMapWindow(display, win);
  XLowerWindow(display, win);
  XSync(display, False);
  printf("%lu\n", (unsigned long)win);
  fflush(stdout);
  for (;;) pause();
}
