#include "desktop_background/gui/x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <functional>

namespace corvane {

namespace {

std::string title_of(Display* d, Window w) {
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
  }
  return title;
}

}  // namespace

std::optional<XWindowState> x_window(const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return std::nullopt;
  std::optional<XWindowState> found;
  long best = -1;
  std::function<void(Window)> walk = [&](Window parent) {
    Window root, up, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) {
      const Window w = children[i];
      XWindowAttributes a;
      if (title_of(d, w) == title && XGetWindowAttributes(d, w, &a) && long(a.width) * a.height > best) {
        best = long(a.width) * a.height;
        XWindowState s;
        s.mapped = a.map_state == IsViewable;
        s.width = a.width;
        s.height = a.height;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &s.x, &s.y, &child);
        Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success &&
            data != nullptr) {
          const long* hints = reinterpret_cast<const long*>(data);
          if (count >= 3 && (hints[0] & 2) != 0) s.motif_decorations = hints[2];
          XFree(data);
        }
        found = s;
      }
      walk(w);
    }
    if (children != nullptr) XFree(children);
  };
  walk(DefaultRootWindow(d));
  XCloseDisplay(d);
  return found;
}

void click(int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return;
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 20);
  XFlush(d);
  XCloseDisplay(d);
}

}  // namespace corvane
