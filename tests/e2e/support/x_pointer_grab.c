/* Says whether another client holds the pointer grabbed: prints "grabbed" or "free".
   Usage: x_pointer_grab
   It asks for the grab itself and lets go at once, the only way X tells it. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x_pointer_grab: cannot open the display\n");
    return 1;
  }
  int status = XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                            CurrentTime);
  if (status == GrabSuccess) XUngrabPointer(display, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  if (status == AlreadyGrabbed || status == GrabFrozen) {
    puts("grabbed");
    return 0;
  }
  if (status != GrabSuccess) {
    fprintf(stderr, "x_pointer_grab: the grab failed (%d)\n", status);
    return 1;
  }
  puts("free");
  return 0;
}
