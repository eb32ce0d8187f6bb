#pragma once
// A small look at the X server for the alert window test: top-level windows by title, and
// synthetic clicks (XTest). Kept apart so that Xlib's macros stay out of the test's headers.
#include <optional>
#include <string>

namespace corvane {

// What the X server knows of one top-level window.
struct XWindowState {
  bool mapped = false;
  int x = 0, y = 0, width = 0, height = 0;
  std::optional<long> motif_decorations;  // the decorations field of _MOTIF_WM_HINTS
};

// The largest top-level window of that title (GTK's helper windows may share it), or none.
std::optional<XWindowState> x_window(const std::string& title);

// A left click at that place of the screen.
void click(int x, int y);

}  // namespace corvane
