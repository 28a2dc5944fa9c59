/* Waits for a window to draw, for the whole-program tests.
 *
 *   wait_drawn WINDOW_ID X Y [SECONDS]
 *     until the window shows a bright pixel at X,Y: the settings window has
 *     drawn itself.
 *   wait_drawn --change WINDOW_ID SECONDS COMMAND [ARG...]
 *     takes the window's image, runs COMMAND (an xdotool press, say), then
 *     waits until the image differs: the window has seen what COMMAND did.
 *
 * Exit status 0 once seen, 1 when SECONDS passed first, 2 on a usage error
 * or a command that failed. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Seconds on a clock that does not step: a slow (emulated) run spends much
 * of its time outside the sleeps. */
static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int wait_bright(Display *display, Window window, int x, int y, double seconds)
{
    for (double end = now_seconds() + seconds; now_seconds() < end;) {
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

/* The window's whole image, or null while it cannot be read. */
static XImage *grab(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return NULL;
    return XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                     (unsigned)attributes.height, AllPlanes, ZPixmap);
}

static int same_image(const XImage *a, const XImage *b)
{
    return a->width == b->width && a->height == b->height &&
           a->bytes_per_line == b->bytes_per_line &&
           memcmp(a->data, b->data, (size_t)a->bytes_per_line * (size_t)a->height) == 0;
}

static int run(char **argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static int wait_change(Display *display, Window window, double seconds, char **command)
{
    XImage *before = grab(display, window);
    if (!before) {
        printf("wait_drawn: cannot read the window\n");
        return 2;
    }
    if (run(command) != 0) {
        printf("wait_drawn: %s failed\n", command[0]);
        XDestroyImage(before);
        return 2;
    }
    int result = 1;
    for (double end = now_seconds() + seconds; result && now_seconds() < end;) {
        XImage *now = grab(display, window);
        if (now && !same_image(before, now))
            result = 0;
        if (now)
            XDestroyImage(now);
        if (result)
            usleep(20000);
    }
    XDestroyImage(before);
    return result;
}

int main(int argc, char **argv)
{
    int change = argc > 1 && strcmp(argv[1], "--change") == 0;
    if (change ? argc < 5 : argc < 4) {
        printf("usage: wait_drawn WINDOW_ID X Y [SECONDS]\n"
               "       wait_drawn --change WINDOW_ID SECONDS COMMAND [ARG...]\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        printf("wait_drawn: cannot open the display\n");
        return 2;
    }
    if (change)
        return wait_change(display, (Window)strtoul(argv[2], NULL, 0), atof(argv[3]), argv + 4);
    Window window = (Window)strtoul(argv[1], NULL, 0);
    return wait_bright(display, window, atoi(argv[2]), atoi(argv[3]),
                       argc > 4 ? atof(argv[4]) : 20.0);
}
