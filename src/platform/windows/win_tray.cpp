#include "platform/windows/win_tray.h"

#include <shellapi.h>

#include <cstring>
#include <vector>

#include "platform/windows/utf16.h"
#include "win_resource_ids.h"

namespace corvane::platform::win {
namespace {

constexpr const wchar_t* kTrayClass = L"CorvaneTrayWindow";
constexpr UINT kIconId = 1;

}  // namespace

HICON icon_from_rgba(const std::uint8_t* rgba, int width, int height) {
  if (rgba == nullptr || width <= 0 || height <= 0) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (int i = 0; i < width * height; ++i) {  // RGBA to BGRA
    out[i * 4 + 0] = rgba[i * 4 + 2];
    out[i * 4 + 1] = rgba[i * 4 + 1];
    out[i * 4 + 2] = rgba[i * 4 + 0];
    out[i * 4 + 3] = rgba[i * 4 + 3];
  }
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

UINT Tray::taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

Tray::~Tray() {
  if (hwnd_ != nullptr) {
    NOTIFYICONDATAW data = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    DestroyWindow(hwnd_);
  }
  if (icon_ != nullptr && owns_icon_) DestroyIcon(icon_);
}

NOTIFYICONDATAW Tray::icon_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = kIconId;
  return data;
}

bool Tray::add_icon() {
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icon_;
  const std::wstring tip = widen(spec_.tooltip).substr(0, std::size(data.szTip) - 1);
  std::memcpy(data.szTip, tip.c_str(), (tip.size() + 1) * sizeof(wchar_t));
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    // Left from before an Explorer restart, or added twice: bring it up to date instead.
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
  }
  ++additions_;
  data.uVersion = NOTIFYICON_VERSION_4;
  version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  return true;
}

Status Tray::create(const TraySpec& spec) {
  if (hwnd_ != nullptr) return fail("the tray icon exists already");
  spec_ = spec;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static const bool registered = [instance] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Tray::window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kTrayClass;
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return fail("RegisterClassExW failed for the tray");
  // A top-level window that is never shown: message-only windows miss the TaskbarCreated broadcast.
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayClass, L"Corvane tray", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                          instance, this);
  if (hwnd_ == nullptr) return fail("CreateWindowExW failed for the tray (" + std::to_string(GetLastError()) + ")");
  icon_ = icon_from_rgba(spec_.icon_rgba, spec_.icon_width, spec_.icon_height);
  owns_icon_ = icon_ != nullptr;
  if (icon_ == nullptr) {
    icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(CORVANE_ICON_GROUP), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  }
  shown_ = add_icon();
  return {};
}

HMENU Tray::build_menu() const {
  HMENU menu = CreatePopupMenu();
  for (std::size_t i = 0; i < spec_.items.size(); ++i) {
    const std::wstring text = widen(spec_.items[i].text);
    AppendMenuW(menu, MF_STRING, kFirstTrayCommand + i, text.c_str());
  }
  return menu;
}

void Tray::show_menu() {
  HMENU menu = build_menu();
  POINT at;
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only while its owner is in front.
  SetForegroundWindow(hwnd_);
  TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, hwnd_, nullptr);
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

LRESULT CALLBACK Tray::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (tray == nullptr || tray->hwnd_ == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return tray->handle(message, wparam, lparam);
}

LRESULT Tray::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created_message()) {
    shown_ = add_icon();
    return 0;
  }
  if (message == WM_COMMAND) {
    const UINT command = LOWORD(wparam);
    if (command >= kFirstTrayCommand && command < kFirstTrayCommand + spec_.items.size()) {
      if (spec_.on_menu) spec_.on_menu(spec_.items[command - kFirstTrayCommand].id);
      return 0;
    }
  }
  if (message == kTrayCallbackMessage) {
    // Version 4 puts the event in the low word of lParam (the icon's id in the high one); the
    // older form puts it in all of lParam, which is the low word as well.
    const UINT event = LOWORD(lparam);
    auto icon_event = [this](TrayEventKind kind, MouseButton button) {
      if (spec_.on_icon) spec_.on_icon(TrayIconEvent{kind, button, ButtonState::Up});
    };
    // Version 4 reports a left click as NIN_SELECT and a right one as WM_CONTEXTMENU (after the
    // button messages, which are then ignored); the older form only has the button messages.
    const bool left = version4_ ? (event == NIN_SELECT || event == NIN_KEYSELECT) : event == WM_LBUTTONUP;
    const bool right = version4_ ? event == WM_CONTEXTMENU : event == WM_RBUTTONUP;
    if (left) {
      if (spec_.menu_on_left_click) show_menu();
      icon_event(TrayEventKind::Click, MouseButton::Left);
    } else if (right) {
      icon_event(TrayEventKind::Click, MouseButton::Right);
      show_menu();
    } else if (event == WM_LBUTTONDBLCLK) {
      icon_event(TrayEventKind::DoubleClick, MouseButton::Left);
    }
    return 0;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace corvane::platform::win
