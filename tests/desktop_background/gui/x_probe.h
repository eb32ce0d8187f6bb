#pragma once
// A small look at the X server for the alert window test: top-level windows by title, and
// synthetic clicks (XTest). Kept apart so that Xlib's macros stay out of the test's headers.
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What the X server knows of one top-level window.
struct XWindowState {
  unsigned long id = 0;
  bool mapped = false;
  int x = 0, y = 0, width = 0, height = 0;
  std::optional<long> motif_decorations;  // the decorations field of _MOTIF_WM_HINTS
};

// The largest top-level window of that title (GTK's helper windows may share it), or none.
std::optional<XWindowState> x_window(const std::string& title);

// A left click at that place of the screen.
void click(int x, int y);

// Moves the top-level window of that title, as a user dragging it would (there is no window
// manager on the test's server); false when there is no such window.
bool move_window(const std::string& title, int x, int y);

struct XRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Lights one RandR output per rectangle (modes made to measure) and sizes the screen to hold
// them all: monitors side by side on a server that has the outputs (Xorg's dummy driver).
// Answers the monitors the server reports afterwards.
std::vector<XRect> arrange_monitors(const std::vector<XRect>& monitors);

}  // namespace corvane
