/*
 * The app's window seen from the X server, for the budgets:
 *
 *   kestrun-bench-x11 close TITLE            asks every viewable top-level window titled TITLE to
 *                                            close, as a window manager's close button does
 *   kestrun-bench-x11 frames TITLE SECONDS   prints how many times a second the window titled TITLE
 *                                            was drawn (damaged) over SECONDS
 *
 * Exits 1 when no window matched, 2 on a usage error or without a display.
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The viewable top-level windows titled `title`, up to `max`; their count. */
static int find(Display* x, const char* title, Window* found, int max) {
  Window root = XDefaultRootWindow(x);
  Window parent;
  Window* children = NULL;
  unsigned int count = 0;
  int n = 0;
  if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && n < max; ++i) {
    XWindowAttributes attrs;
    char* name = NULL;
    if (!XGetWindowAttributes(x, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (!XFetchName(x, children[i], &name) || !name) continue;
    if (strcmp(name, title) == 0) found[n++] = children[i];
    XFree(name);
  }
  XFree(children);
  return n;
}

static int close_windows(Display* x, const Window* windows, int n) {
  for (int i = 0; i < n; ++i) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = windows[i];
    ev.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, windows[i], False, NoEventMask, &ev);
  }
  XSync(x, False);
  return 0;
}

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Each time the window's damage goes from empty to not empty is one frame drawn. */
static int count_frames(Display* x, Window window, double seconds) {
  int event_base;
  int error_base;
  if (!XDamageQueryExtension(x, &event_base, &error_base)) {
    fprintf(stderr, "the X server has no DAMAGE extension\n");
    return 2;
  }
  Damage damage = XDamageCreate(x, window, XDamageReportNonEmpty);
  XSync(x, False);
  long frames = 0;
  const double end = now_s() + seconds;
  struct pollfd fd = {ConnectionNumber(x), POLLIN, 0};
  for (double left = seconds; left > 0; left = end - now_s()) {
    while (XPending(x) > 0) {
      XEvent ev;
      XNextEvent(x, &ev);
      if (ev.type == event_base + XDamageNotify) {
        ++frames;
        XDamageSubtract(x, damage, None, None);
      }
    }
    XFlush(x);
    (void)poll(&fd, 1, (int)(left * 1000) + 1);
  }
  XDamageDestroy(x, damage);
  printf("%.2f\n", (double)frames / seconds);
  return 0;
}

int main(int argc, char** argv) {
  const int is_close = argc == 3 && strcmp(argv[1], "close") == 0;
  const int is_frames = argc == 4 && strcmp(argv[1], "frames") == 0;
  if (!is_close && !is_frames) {
    fprintf(stderr, "usage: %s close TITLE | frames TITLE SECONDS\n", argv[0]);
    return 2;
  }
  Display* x = XOpenDisplay(NULL);
  if (!x) {
    fprintf(stderr, "%s: no display\n", argv[0]);
    return 2;
  }
  Window windows[8];
  const int n = find(x, argv[2], windows, 8);
  int status = 1;
  if (n > 0) status = is_close ? close_windows(x, windows, n) : count_frames(x, windows[0], atof(argv[3]));
  XCloseDisplay(x);
  return status;
}
