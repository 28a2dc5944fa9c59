/* Waits until a window shows a bright pixel at a given point: the window
 * tests use it to know that the settings window has drawn itself and is
 * polling the pointer (presses made before that are dropped with the
 * window's pending events). Usage: wait_drawn WINDOW_ID X Y [SECONDS] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 4) {
        printf("usage: wait_drawn WINDOW_ID X Y [SECONDS]\n");
        return 2;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    int x = atoi(argv[2]), y = atoi(argv[3]);
    double seconds = argc > 4 ? atof(argv[4]) : 20.0;
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        printf("wait_drawn: cannot open the display\n");
        return 2;
    }
    for (double waited = 0; waited < seconds; waited += 0.05) {
        XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image) {
            unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            if (((pixel >> 8) & 0xff) > 128)
                return 0;
        }
        usleep(50000);
    }
    printf("wait_drawn: nothing drawn at %d,%d\n", x, y);
    return 1;
}
