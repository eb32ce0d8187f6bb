#pragma once
// The program's top-level windows on Win32: created from a WindowSpec (logical pixels scaled by
// the monitor's DPI, the icon group from the resources), closed through a hook that may keep the
// window (hidden instead), shown again restored and focused, placed on a monitor and flashed
// for attention. No web view here: the window's client area is handed to whoever fills it.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/desktop.h"

namespace corvane::platform::win {

struct WindowHooks {
  // The title bar's close (or close()): true keeps the window, which is then hidden.
  std::function<bool()> on_close_requested;
  std::function<void()> on_focused;
  std::function<void(const RECT& client)> on_resized;
  // The window moved, or is being moved (WM_MOVE, WM_MOVING).
  std::function<void()> on_moved;
  std::function<void()> on_destroyed;
};

struct AppWindow {
  std::string label;
  HWND hwnd = nullptr;
  WindowHooks hooks;
};

// Creates `spec` for `window` (which must outlive the HWND). Not shown unless spec.visible.
Status create_app_window(AppWindow& window, const WindowSpec& spec);

// The label's window behind an HWND, or null for windows that are not ours.
AppWindow* app_window_of(HWND hwnd);

// Shows the window restored (unminimised) and in front; the second start's and the tray's way back.
void restore_and_focus(HWND hwnd);

// The monitor holding most of the window: full bounds in physical pixels and its scale.
std::optional<Monitor> monitor_of(HWND hwnd);

// The flash request for `kind`: critical keeps flashing until the window comes to the front,
// informational flashes the taskbar button a few times.
FLASHWINFO flash_request(HWND hwnd, AttentionKind kind);
void request_attention(HWND hwnd, AttentionKind kind);

// The DPI the window is drawn at (96 on a monitor at 100 %).
UINT window_dpi(HWND hwnd);

}  // namespace corvane::platform::win
