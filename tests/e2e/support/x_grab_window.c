/* Writes what the X server shows of a window's rectangle to standard output as a binary PPM.
   Usage: x_grab_window <window id> <x> <y> <width> <height> */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

/* Counts the zero bits below a channel mask, so masking and shifting yields that channel; 0xff0000
   gives 16, and a zero mask gives 0. */
static int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  return shift;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: x_grab_window <window id> <x> <y> <width> <height>\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x_grab_window: cannot open the display\n");
    return 1;
  }
  Window window = (Window)strtoul(argv[1], NULL, 0);
  int x = atoi(argv[2]), y = atoi(argv[3]);
  unsigned width = (unsigned)atoi(argv[4]), height = (unsigned)atoi(argv[5]);
  /* Coordinates are relative to the window, and ZPixmap lets XGetPixel return one packed pixel
     value per point. */
  XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) {
    fprintf(stderr, "x_grab_window: cannot read the window\n");
    return 1;
  }
  int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
  /* P6 header, then width times height RGB triples written row by row. */
  printf("P6\n%u %u\n255\n", width, height);
  for (unsigned row = 0; row < height; row++) {
    for (unsigned col = 0; col < width; col++) {
      unsigned long pixel = XGetPixel(image, (int)col, (int)row);
      /* The cast keeps the low 8 bits of each shifted channel, which spans 0 to 255 for masks of
         eight bits such as 0x00ff00. */
      unsigned char rgb[3] = {(unsigned char)((pixel & image->red_mask) >> rs),
                              (unsigned char)((pixel & image->green_mask) >> gs),
                              (unsigned char)((pixel & image->blue_mask) >> bs)};
      fwrite(rgb, 1, 3, stdout);
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
