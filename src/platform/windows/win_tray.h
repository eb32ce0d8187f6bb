#pragma once
// The tray on Win32: one notification-area icon (Shell_NotifyIconW) owned by a hidden window of
// its own, its menu shown with TrackPopupMenu, a left click reported as such, and the icon added
// again whenever Explorer restarts (the TaskbarCreated broadcast).
#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "base/result.h"
#include "platform/desktop.h"

namespace corvane::platform::win {

// The message the icon sends its window (lParam carries the mouse event).
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
// Menu item i (in TraySpec::items order) has command identifier kFirstTrayCommand + i.
inline constexpr UINT kFirstTrayCommand = 1000;

class Tray {
 public:
  Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  ~Tray();

  // Builds the window and adds the icon. An icon the shell refuses is no error: tray_shown()
  // then answers false, and TaskbarCreated tries again.
  Status create(const TraySpec& spec);
  bool shown() const { return shown_; }
  HWND window() const { return hwnd_; }
  // How many times the icon was added (the first time and after each Explorer restart).
  int additions() const { return additions_; }
  // The popup menu of spec.items; the caller destroys it.
  HMENU build_menu() const;
  // Shows the menu at the cursor; a chosen item reaches spec.on_menu.
  void show_menu();

  static UINT taskbar_created_message();

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool add_icon();
  NOTIFYICONDATAW icon_data() const;

  TraySpec spec_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  bool owns_icon_ = false;
  bool shown_ = false;
  bool version4_ = false;
  int additions_ = 0;
};

// An icon made from RGBA pixels (rows top to bottom); null when the image is empty.
HICON icon_from_rgba(const std::uint8_t* rgba, int width, int height);

}  // namespace corvane::platform::win
