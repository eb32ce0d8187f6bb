#include "platform/windows/win_window.h"

#include <shellscalingapi.h>

#include <cmath>

#include "platform/windows/utf16.h"
#include "win_resource_ids.h"

namespace corvane::platform::win {
namespace {

constexpr const wchar_t* kWindowClass = L"CorvaneWindow";

int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

UINT dpi_at(POINT point) {
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTOPRIMARY);
  UINT x = 96, y = 96;
  if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 96;
  return x;
}

DWORD style_for(const WindowSpec& spec) {
  if (!spec.decorations) return WS_POPUP | (spec.resizable ? WS_THICKFRAME : 0);
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  if (spec.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  return style;
}

// The outer size that gives the client area `width` × `height` at `dpi`.
SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
  RECT rect{0, 0, scaled(width, dpi), scaled(height, dpi)};
  AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

struct WindowState {
  AppWindow* window = nullptr;
  int min_width = 0;  // logical, client area
  int min_height = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<WindowState*>(create->lpCreateParams)->window->hwnd = hwnd;
  }
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  AppWindow& window = *state->window;
  switch (message) {
    case WM_CLOSE:
      if (window.hooks.on_close_requested && window.hooks.on_close_requested()) {
        ShowWindow(hwnd, SW_HIDE);
      } else {
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_SETFOCUS:
      if (window.hooks.on_focused) window.hooks.on_focused();
      break;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED && window.hooks.on_resized) {
        RECT client;
        GetClientRect(hwnd, &client);
        window.hooks.on_resized(client);
      }
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (window.hooks.on_moved) window.hooks.on_moved();
      break;
    case WM_GETMINMAXINFO:
      if (state->min_width > 0 || state->min_height > 0) {
        const SIZE min = outer_size(state->min_width, state->min_height, state->style, state->ex_style, window_dpi(hwnd));
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = min.cx;
        info->ptMinTrackSize.y = min.cy;
      }
      return 0;
    case WM_DPICHANGED: {
      // Windows proposes the rectangle at the new DPI; taking it keeps the logical size.
      const RECT* proposed = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                   proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_NCDESTROY: {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      window.hwnd = nullptr;
      auto hook = window.hooks.on_destroyed;
      delete state;
      if (hook) hook();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_class() {
  static const bool registered = [] {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    // The icon group of the resources: Windows picks the size it draws from the seven.
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(CORVANE_ICON_GROUP), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(CORVANE_ICON_GROUP), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    return RegisterClassExW(&wc) != 0;
  }();
  return registered;
}

}  // namespace

UINT window_dpi(HWND hwnd) {
  const UINT dpi = GetDpiForWindow(hwnd);
  return dpi == 0 ? 96 : dpi;
}

Status create_app_window(AppWindow& window, const WindowSpec& spec) {
  if (!register_class()) return fail("RegisterClassExW failed (" + std::to_string(GetLastError()) + ")");
  auto* state = new WindowState{&window, spec.min_width, spec.min_height, style_for(spec),
                                static_cast<DWORD>((spec.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW) |
                                                   (spec.always_on_top ? WS_EX_TOPMOST : 0))};
  // Placed on the monitor it opens on: the primary one, or the one holding the given corner.
  POINT anchor{0, 0};
  if (!spec.center && spec.x && spec.y) anchor = POINT{*spec.x, *spec.y};
  const UINT dpi = dpi_at(anchor);
  const SIZE size = outer_size(spec.width, spec.height, state->style, state->ex_style, dpi);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (spec.center) {
    MONITORINFO info{sizeof info};
    if (GetMonitorInfoW(MonitorFromPoint(anchor, MONITOR_DEFAULTTOPRIMARY), &info)) {
      const RECT& work = info.rcWork;
      x = work.left + (work.right - work.left - size.cx) / 2;
      y = work.top + (work.bottom - work.top - size.cy) / 2;
    }
  } else if (spec.x && spec.y) {
    x = scaled(*spec.x, dpi);
    y = scaled(*spec.y, dpi);
  }
  const std::wstring title = widen(spec.title);
  HWND hwnd = CreateWindowExW(state->ex_style, kWindowClass, title.c_str(), state->style, x, y, size.cx, size.cy,
                              nullptr, nullptr, GetModuleHandleW(nullptr), state);
  if (hwnd == nullptr) {
    delete state;
    return fail("CreateWindowExW failed (" + std::to_string(GetLastError()) + ")");
  }
  window.label = spec.label;
  if (spec.visible) {
    ShowWindow(hwnd, spec.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    if (spec.focus) SetForegroundWindow(hwnd);
  }
  return {};
}

AppWindow* app_window_of(HWND hwnd) {
  wchar_t name[64] = {};
  if (hwnd == nullptr || GetClassNameW(hwnd, name, 64) == 0 || std::wstring(name) != kWindowClass) return nullptr;
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return state != nullptr ? state->window : nullptr;
}

void restore_and_focus(HWND hwnd) {
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  ShowWindow(hwnd, SW_SHOW);
  // Windows lets only the foreground process take the front; the flash asks for it otherwise.
  if (!SetForegroundWindow(hwnd)) request_attention(hwnd, AttentionKind::Informational);
  SetFocus(hwnd);
}

std::optional<Monitor> monitor_of(HWND hwnd) {
  if (hwnd == nullptr || !IsWindow(hwnd)) return std::nullopt;
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{sizeof info};
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  UINT dpi_x = 96, dpi_y = 96;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) dpi_x = 96;
  const RECT& r = info.rcMonitor;
  return Monitor{r.left, r.top, r.right - r.left, r.bottom - r.top, dpi_x / 96.0};
}

FLASHWINFO flash_request(HWND hwnd, AttentionKind kind) {
  FLASHWINFO info{};
  info.cbSize = sizeof info;
  info.hwnd = hwnd;
  if (kind == AttentionKind::Critical) {
    info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    info.uCount = 0;
  } else {
    info.dwFlags = FLASHW_TRAY;
    info.uCount = 3;
  }
  return info;
}

void request_attention(HWND hwnd, AttentionKind kind) {
  FLASHWINFO info = flash_request(hwnd, kind);
  FlashWindowEx(&info);
}

}  // namespace corvane::platform::win
