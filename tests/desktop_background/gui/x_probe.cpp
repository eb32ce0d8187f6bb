#include "desktop_background/gui/x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>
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
        s.id = w;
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

namespace corvane {

bool move_window(const std::string& title, int x, int y) {
  const auto window = x_window(title);
  if (!window) return false;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XMoveWindow(d, static_cast<Window>(window->id), x, y);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

std::vector<XRect> arrange_monitors(const std::vector<XRect>& monitors) {
  std::vector<XRect> found;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return found;
  const Window root = DefaultRootWindow(d);
  XRRScreenResources* res = XRRGetScreenResources(d, root);
  if (res != nullptr && static_cast<std::size_t>(res->noutput) >= monitors.size() &&
      static_cast<std::size_t>(res->ncrtc) >= monitors.size()) {
    int width = 0, height = 0;
    for (const auto& m : monitors) {
      width = std::max(width, m.x + m.width);
      height = std::max(height, m.y + m.height);
    }
    XGrabServer(d);
    // Every output off first: the screen may only shrink around lit ones.
    for (int i = 0; i < res->ncrtc; ++i) {
      XRRSetCrtcConfig(d, res, res->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    }
    XRRSetScreenSize(d, root, width, height, width / 4, height / 4);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      const XRect& m = monitors[i];
      // A 60 Hz timing with small blanking; the dummy driver takes any clock.
      XRRModeInfo mode;
      std::memset(&mode, 0, sizeof mode);
      std::string name = "corvane-" + std::to_string(i) + "-" + std::to_string(m.width) + "x" + std::to_string(m.height);
      mode.width = m.width;
      mode.height = m.height;
      mode.hSyncStart = m.width + 48;
      mode.hSyncEnd = m.width + 80;
      mode.hTotal = m.width + 160;
      mode.vSyncStart = m.height + 3;
      mode.vSyncEnd = m.height + 9;
      mode.vTotal = m.height + 30;
      mode.dotClock = static_cast<unsigned long>(mode.hTotal) * mode.vTotal * 60;
      mode.name = name.data();
      mode.nameLength = static_cast<unsigned int>(name.size());
      const RRMode id = XRRCreateMode(d, root, &mode);
      RROutput output = res->outputs[i];
      XRRAddOutputMode(d, output, id);
      XRRSetCrtcConfig(d, res, res->crtcs[i], CurrentTime, m.x, m.y, id, RR_Rotate_0, &output, 1);
    }
    XUngrabServer(d);
    XSync(d, False);
  }
  if (res != nullptr) XRRFreeScreenResources(res);
  // A full query makes the server probe its outputs again: a lit output then counts as
  // connected also for clients that only read the current state (GTK does).
  if (XRRScreenResources* probed = XRRGetScreenResources(d, root)) XRRFreeScreenResources(probed);
  int n = 0;
  XRRMonitorInfo* list = XRRGetMonitors(d, root, True, &n);
  for (int i = 0; i < n; ++i) found.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
  if (list != nullptr) XRRFreeMonitors(list);
  XCloseDisplay(d);
  std::sort(found.begin(), found.end(), [](const XRect& a, const XRect& b) { return a.x < b.x; });
  return found;
}

}  // namespace corvane
