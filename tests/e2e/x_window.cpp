// What a window manager and a user would do for the end-to-end tests, on a bare X server:
//   x_window state TITLE     prints "mapped", "unmapped" or "absent" for the top-level window
//   x_window close TITLE     asks that window to close (WM_DELETE_WINDOW, as a title-bar button)
//   x_window geometry TITLE  prints "x y width height" of that window on the screen
//   x_window icons TITLE     prints "WIDTHxHEIGHT" of each image in its _NET_WM_ICON, one a line
//   x_window popups          prints "x y width height" of each shown pop-up (menus), one a line
//   x_window click X Y BUTTON  moves the pointer there and clicks (XTest; 3 is the right button)
//   x_window key KEYSYM      presses and releases a key (XTest; "Down", "Return", "Escape", …),
//                            with Shift held for "Shift+KEYSYM" (as a user presses Shift+Tab)
//   x_window type TEXT       types printable ASCII text key by key (XTest, Shift where needed)
//   x_window focus TITLE     raises that window and gives it the keyboard (there is no window manager)
//   x_window drag X1 Y1 X2 Y2  presses the left button at X1 Y1, moves to X2 Y2 step by step, lets go
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Windows come and go while the tree is walked (a dialog closing): a request about a window that
// is already gone fails with BadWindow, and the walk takes it as absent instead of ending here.
int ignore_vanished_windows(Display*, XErrorEvent* error) {
  if (error->error_code != BadWindow && error->error_code != BadDrawable && error->error_code != BadMatch) {
    char text[256];
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s\n", text);
    std::exit(2);
  }
  return 0;
}

std::string window_title(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

bool accepts_delete(Display* d, Window w) {
  Atom* protocols = nullptr;
  int n = 0;
  if (!XGetWMProtocols(d, w, &protocols, &n)) return false;
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  bool found = false;
  for (int i = 0; i < n; ++i) found = found || protocols[i] == del;
  XFree(protocols);
  return found;
}

// The top-level window of that title; GTK's own helper windows share the title, so the
// largest one is the application window.
void find_all(Display* d, Window parent, const std::string& title, Window& best, long& best_area) {
  Window root, up, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    if (window_title(d, children[i]) == title && accepts_delete(d, children[i])) {
      XWindowAttributes attrs;
      if (XGetWindowAttributes(d, children[i], &attrs)) {
        const long area = long(attrs.width) * attrs.height;
        if (area > best_area) {
          best = children[i];
          best_area = area;
        }
      }
    }
    find_all(d, children[i], title, best, best_area);
  }
  if (children != nullptr) XFree(children);
}

Window find(Display* d, Window parent, const std::string& title) {
  Window best = 0;
  long area = -1;
  find_all(d, parent, title, best, area);
  return best;
}

}  // namespace

// Shown override-redirect children of the root on the screen: GTK's menus and other pop-ups.
int list_popups(Display* d) {
  Window root, up, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &up, &children, &n)) return 1;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
        a.x + a.width > 0 && a.y + a.height > 0) {  // GTK parks helper windows off the screen
      std::printf("%d %d %d %d\n", a.x, a.y, a.width, a.height);
    }
  }
  if (children != nullptr) XFree(children);
  return 0;
}

int user_input(Display* d, int argc, char** argv) {
  const std::string op = argv[1];
  if (op == "click" && argc == 5) {
    XTestFakeMotionEvent(d, -1, std::atoi(argv[2]), std::atoi(argv[3]), CurrentTime);
    XSync(d, False);
    usleep(50 * 1000);
    const unsigned button = static_cast<unsigned>(std::atoi(argv[4]));
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
  } else if (op == "drag" && argc == 6) {
    const int x1 = std::atoi(argv[2]), y1 = std::atoi(argv[3]), x2 = std::atoi(argv[4]), y2 = std::atoi(argv[5]);
    auto move = [&](int x, int y, int pause_ms) {
      XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
      XSync(d, False);
      usleep(pause_ms * 1000);
    };
    move(x1, y1, 150);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    usleep(150 * 1000);
    // Past the drag threshold first, then on to the target; the last small moves give the
    // target its motion events once the drag has reached it.
    move(x1 + 12, y1 + 12, 100);
    constexpr int steps = 25;
    for (int i = 1; i <= steps; ++i) move(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps, 30);
    for (int i = 0; i < 4; ++i) move(x2 + (i % 2), y2, 120);
    move(x2, y2, 300);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
  } else if (op == "key" && argc == 3) {
    std::string name = argv[2];
    const std::string shift_prefix = "Shift+";
    const bool shifted = name.rfind(shift_prefix, 0) == 0;
    if (shifted) name.erase(0, shift_prefix.size());
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) {
      std::fprintf(stderr, "unknown key %s\n", argv[2]);
      return 2;
    }
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  } else if (op == "type" && argc == 3) {
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    for (const char* c = argv[2]; *c != '\0'; ++c) {
      // Printable ASCII keysyms are the characters' own codes.
      const KeySym sym = static_cast<unsigned char>(*c);
      const KeyCode code = XKeysymToKeycode(d, sym);
      if (code == 0) {
        std::fprintf(stderr, "no key for %c\n", *c);
        return 2;
      }
      int per = 0;
      KeySym* map = XGetKeyboardMapping(d, code, 1, &per);
      const bool shifted = map != nullptr && per > 1 && map[0] != sym && map[1] == sym;
      if (map != nullptr) XFree(map);
      if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
      XTestFakeKeyEvent(d, code, True, CurrentTime);
      XTestFakeKeyEvent(d, code, False, CurrentTime);
      if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
      XSync(d, False);
      usleep(15 * 1000);
    }
  } else {
    return 2;
  }
  XSync(d, False);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2 || (argc != 3 && std::string(argv[1]) != "popups" && std::string(argv[1]) != "click" &&
                    std::string(argv[1]) != "drag")) {
    std::fprintf(stderr,
                 "usage: x_window state|close|geometry|icons|focus TITLE | popups | click X Y BUTTON | drag X1 Y1 X2 Y2 | key "
                 "KEYSYM | type TEXT\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "cannot open display\n");
    return 2;
  }
  XSetErrorHandler(ignore_vanished_windows);
  const std::string op = argv[1];
  if (op == "popups" || op == "click" || op == "drag" || op == "key" || op == "type") {
    const int rc = op == "popups" ? list_popups(d) : user_input(d, argc, argv);
    XCloseDisplay(d);
    return rc;
  }
  const Window w = find(d, DefaultRootWindow(d), argv[2]);
  int rc = 0;
  if (op == "state") {
    if (w == 0) {
      std::puts("absent");
    } else {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(d, w, &attrs)) {
        std::puts("absent");  // gone since the walk found it
      } else {
        std::puts(attrs.map_state == IsViewable ? "mapped" : "unmapped");
      }
    }
  } else if (op == "geometry") {
    XWindowAttributes attrs;
    Window child;
    int x = 0, y = 0;
    if (w == 0 || !XGetWindowAttributes(d, w, &attrs) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
      std::fprintf(stderr, "no window titled %s\n", argv[2]);
      rc = 1;
    } else {
      std::printf("%d %d %d %d\n", x, y, attrs.width, attrs.height);
    }
  } else if (op == "icons") {
    // _NET_WM_ICON: width, height, then width × height ARGB pixels, image after image.
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (w == 0 || XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1L << 24, False,
                                     XA_CARDINAL, &type, &format, &count, &after, &data) != Success) {
      std::fprintf(stderr, "no window titled %s\n", argv[2]);
      rc = 1;
    } else {
      // Xlib hands 32-bit items as longs.
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; data != nullptr && format == 32 && i + 2 <= count;) {
        const unsigned long width = items[i], height = items[i + 1];
        std::printf("%lux%lu\n", width, height);
        i += 2 + width * height;
      }
      if (data != nullptr) XFree(data);
    }
  } else if (op == "focus") {
    if (w == 0) {
      std::fprintf(stderr, "no window titled %s\n", argv[2]);
      rc = 1;
    } else {
      XRaiseWindow(d, w);
      XSetInputFocus(d, w, RevertToParent, CurrentTime);
      XSync(d, False);
    }
  } else if (op == "close") {
    if (w == 0) {
      std::fprintf(stderr, "no window titled %s\n", argv[2]);
      rc = 1;
    } else {
      XEvent e;
      std::memset(&e, 0, sizeof e);
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, w, False, NoEventMask, &e);
      XFlush(d);
    }
  } else {
    rc = 2;
  }
  XCloseDisplay(d);
  return rc;
}
