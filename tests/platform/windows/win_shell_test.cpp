// The window, tray, dialogs and start-up pieces under Wine (no display needed).
#include <gtest/gtest.h>

#include <shobjidl.h>

#include <array>
#include <sstream>

#include "platform/windows/utf16.h"
#include "platform/windows/win_crash_report.h"
#include "platform/windows/win_log.h"
#include "platform/windows/win_dialogs.h"
#include "platform/windows/win_runtime.h"
#include "platform/windows/win_tray.h"
#include "platform/windows/win_window.h"
#include "win_resource_ids.h"
#include "win_test_support.h"

namespace corvane::platform::win {
namespace {

// Runs the messages already queued for this thread (what SendMessage leaves behind).
void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::string window_title(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return narrow(text);
}

SIZE client_size(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

WindowSpec main_spec() {
  WindowSpec spec;
  spec.label = "main";
  spec.title = "Corvane 主窗口";
  spec.width = 860;
  spec.height = 600;
  spec.min_width = 720;
  spec.min_height = 500;
  spec.visible = false;
  return spec;
}

class WinWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (window_.hwnd != nullptr) DestroyWindow(window_.hwnd);
    pump();
  }
  AppWindow window_;
};

TEST_F(WinWindowTest, ClientAreaTitleAndMinimumFollowTheSpecAtTheMonitorsScale) {
  ASSERT_TRUE(create_app_window(window_, main_spec()));
  ASSERT_NE(window_.hwnd, nullptr);
  EXPECT_EQ(window_.label, "main");
  EXPECT_EQ(window_title(window_.hwnd), "Corvane 主窗口");
  const UINT dpi = window_dpi(window_.hwnd);
  const SIZE client = client_size(window_.hwnd);
  EXPECT_EQ(client.cx, MulDiv(860, dpi, 96));
  EXPECT_EQ(client.cy, MulDiv(600, dpi, 96));
  // The user cannot drag it smaller than the minimum client area.
  SetWindowPos(window_.hwnd, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const SIZE shrunk = client_size(window_.hwnd);
  EXPECT_GE(shrunk.cx, MulDiv(720, dpi, 96));
  EXPECT_GE(shrunk.cy, MulDiv(500, dpi, 96));
  EXPECT_TRUE(GetWindowLongW(window_.hwnd, GWL_STYLE) & WS_THICKFRAME);
  EXPECT_EQ(app_window_of(window_.hwnd), &window_);
}

TEST_F(WinWindowTest, StylesFollowTheSpec) {
  struct Case {
    bool resizable, decorations, always_on_top, skip_taskbar;
  };
  const Case cases[] = {{false, true, true, true}, {true, false, false, false}};
  for (const auto& c : cases) {
    WindowSpec spec = main_spec();
    spec.label = "alert";
    spec.min_width = spec.min_height = 0;
    spec.resizable = c.resizable;
    spec.decorations = c.decorations;
    spec.always_on_top = c.always_on_top;
    spec.skip_taskbar = c.skip_taskbar;
    AppWindow window;
    ASSERT_TRUE(create_app_window(window, spec));
    const LONG style = GetWindowLongW(window.hwnd, GWL_STYLE);
    const LONG ex = GetWindowLongW(window.hwnd, GWL_EXSTYLE);
    EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, c.decorations);
    EXPECT_EQ((style & WS_MAXIMIZEBOX) != 0, c.resizable && c.decorations);
    EXPECT_EQ((ex & WS_EX_TOPMOST) != 0, c.always_on_top);
    EXPECT_EQ((ex & WS_EX_TOOLWINDOW) != 0, c.skip_taskbar);
    DestroyWindow(window.hwnd);
  }
}

TEST_F(WinWindowTest, CloseHidesWhileTheHookKeepsTheWindowAndDestroysOtherwise) {
  bool keep = true;
  int closes = 0;
  bool destroyed = false;
  window_.hooks.on_close_requested = [&] {
    ++closes;
    return keep;
  };
  window_.hooks.on_destroyed = [&] { destroyed = true; };
  WindowSpec spec = main_spec();
  spec.visible = true;
  ASSERT_TRUE(create_app_window(window_, spec));
  HWND hwnd = window_.hwnd;
  EXPECT_TRUE(IsWindowVisible(hwnd));

  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindowVisible(hwnd));

  // Back from the tray or a second start: shown, restored from the taskbar as well.
  restore_and_focus(hwnd);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(hwnd));
  restore_and_focus(hwnd);
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));

  keep = false;  // the tray's "彻底退出" or no tray to come back through
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 2);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(window_.hwnd, nullptr);
}

TEST_F(WinWindowTest, MonitorIsTheOneHoldingTheWindow) {
  ASSERT_TRUE(create_app_window(window_, main_spec()));
  auto monitor = monitor_of(window_.hwnd);
  ASSERT_TRUE(monitor.has_value());
  MONITORINFO info{sizeof info};
  GetMonitorInfoW(MonitorFromWindow(window_.hwnd, MONITOR_DEFAULTTONEAREST), &info);
  EXPECT_EQ(monitor->x, info.rcMonitor.left);
  EXPECT_EQ(monitor->y, info.rcMonitor.top);
  EXPECT_EQ(monitor->width, info.rcMonitor.right - info.rcMonitor.left);
  EXPECT_EQ(monitor->height, info.rcMonitor.bottom - info.rcMonitor.top);
  EXPECT_GT(monitor->width, 0);
  EXPECT_DOUBLE_EQ(monitor->scale, window_dpi(window_.hwnd) / 96.0);
  // The window's centre lies on it.
  RECT r;
  GetWindowRect(window_.hwnd, &r);
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  EXPECT_TRUE(cx >= monitor->x && cx < monitor->x + monitor->width && cy >= monitor->y && cy < monitor->y + monitor->height);

  HWND gone = window_.hwnd;
  DestroyWindow(gone);
  EXPECT_FALSE(monitor_of(gone).has_value());
}

TEST(WinAttention, CriticalFlashesUntilInFrontInformationalAFewTimes) {
  const FLASHWINFO critical = flash_request(reinterpret_cast<HWND>(1), AttentionKind::Critical);
  EXPECT_EQ(critical.dwFlags, DWORD(FLASHW_ALL | FLASHW_TIMERNOFG));
  EXPECT_EQ(critical.uCount, 0u);
  const FLASHWINFO once = flash_request(reinterpret_cast<HWND>(1), AttentionKind::Informational);
  EXPECT_EQ(once.dwFlags, DWORD(FLASHW_TRAY));
  EXPECT_GT(once.uCount, 0u);
  EXPECT_EQ(critical.cbSize, sizeof(FLASHWINFO));
}

// The icon group in the resources: every one of the seven sizes is there as itself.
TEST(WinIcons, ResourcesHoldAllSevenSizes) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    HRSRC group = FindResourceW(instance, MAKEINTRESOURCEW(CORVANE_ICON_GROUP), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    auto* dir = static_cast<BYTE*>(LockResource(LoadResource(instance, group)));
    const int id = LookupIconIdFromDirectoryEx(dir, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC image = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_ICON);
    ASSERT_NE(image, nullptr) << size;
    // The chosen image's header says its own size: no scaled neighbour.
    const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(instance, image)));
    EXPECT_EQ(header->biWidth, size);
    EXPECT_EQ(header->biHeight, size * 2);
    EXPECT_EQ(header->biBitCount, 32);
  }
}

class WinTrayTest : public ::testing::Test {
 protected:
  TraySpec spec() {
    TraySpec s;
    s.id = "corvane";
    s.tooltip = "Corvane";
    s.items = {{"show", "显示主窗口"}, {"exit", "彻底退出"}};
    s.icon_rgba = icon_.data();
    s.icon_width = s.icon_height = 16;
    s.on_menu = [this](const std::string& id) { menu_.push_back(id); };
    s.on_icon = [this](const TrayIconEvent& e) { icon_events_.push_back(e); };
    return s;
  }
  void TearDown() override { pump(); }

  std::array<std::uint8_t, 16 * 16 * 4> icon_{};
  std::vector<std::string> menu_;
  std::vector<TrayIconEvent> icon_events_;
};

TEST_F(WinTrayTest, IconIsAddedAndAddedAgainWhenExplorerRestarts) {
  // Wine's tray lives on its desktop, which the null driver (no display) does not draw.
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no X display for Wine's tray";
  Tray tray;
  ASSERT_TRUE(tray.create(spec()));
  EXPECT_TRUE(tray.shown());
  EXPECT_EQ(tray.additions(), 1);
  EXPECT_FALSE(tray.create(spec()));  // one icon only
  SendMessageW(tray.window(), Tray::taskbar_created_message(), 0, 0);
  EXPECT_EQ(tray.additions(), 2);
  EXPECT_TRUE(tray.shown());
}

TEST_F(WinTrayTest, MenuHoldsTheItemsAndTheirCommandsReachTheHandler) {
  Tray tray;
  ASSERT_TRUE(tray.create(spec()));
  HMENU menu = tray.build_menu();
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  wchar_t text[64];
  GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
  EXPECT_EQ(narrow(text), "显示主窗口");
  GetMenuStringW(menu, 1, text, 64, MF_BYPOSITION);
  EXPECT_EQ(narrow(text), "彻底退出");
  const UINT exit_command = GetMenuItemID(menu, 1);
  DestroyMenu(menu);

  SendMessageW(tray.window(), WM_COMMAND, MAKEWPARAM(exit_command, 0), 0);
  SendMessageW(tray.window(), WM_COMMAND, MAKEWPARAM(kFirstTrayCommand, 0), 0);
  SendMessageW(tray.window(), WM_COMMAND, MAKEWPARAM(kFirstTrayCommand + 7, 0), 0);  // no such item
  EXPECT_EQ(menu_, (std::vector<std::string>{"exit", "show"}));
}

TEST_F(WinTrayTest, LeftClickOnTheIconIsReported) {
  Tray tray;
  ASSERT_TRUE(tray.create(spec()));
  // Both forms of the callback: version 4 (NIN_SELECT in the low word) and the older one.
  SendMessageW(tray.window(), kTrayCallbackMessage, 0, MAKELPARAM(NIN_SELECT, 1));
  SendMessageW(tray.window(), kTrayCallbackMessage, 0, MAKELPARAM(WM_LBUTTONUP, 1));
  SendMessageW(tray.window(), kTrayCallbackMessage, 0, MAKELPARAM(WM_MOUSEMOVE, 1));
  ASSERT_EQ(icon_events_.size(), 1u);
  EXPECT_EQ(icon_events_[0].kind, TrayEventKind::Click);
  EXPECT_EQ(icon_events_[0].button, MouseButton::Left);
  EXPECT_EQ(icon_events_[0].state, ButtonState::Up);
}

TEST(WinTrayIcon, PixelsKeepTheirColours) {
  std::array<std::uint8_t, 2 * 2 * 4> rgba = {0x0F, 0x76, 0x6E, 0xFF, 0xF2, 0xF7, 0xF6, 0xFF,
                                              0, 0, 0, 0, 0x10, 0x20, 0x30, 0xFF};
  HICON icon = icon_from_rgba(rgba.data(), 2, 2);
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 2;
  bi.bmiHeader.biHeight = -2;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::array<std::uint8_t, 16> bgra{};
  HDC dc = GetDC(nullptr);
  ASSERT_EQ(GetDIBits(dc, info.hbmColor, 0, 2, bgra.data(), &bi, DIB_RGB_COLORS), 2);
  ReleaseDC(nullptr, dc);
  for (int i = 0; i < 4; ++i) {
    if (rgba[i * 4 + 3] == 0) continue;
    EXPECT_EQ(bgra[i * 4 + 0], rgba[i * 4 + 2]) << i;
    EXPECT_EQ(bgra[i * 4 + 1], rgba[i * 4 + 1]) << i;
    EXPECT_EQ(bgra[i * 4 + 2], rgba[i * 4 + 0]) << i;
  }
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  EXPECT_EQ(icon_from_rgba(nullptr, 16, 16), nullptr);
}

TEST(WinDialogs, FiltersBecomeFileTypesInOrder) {
  const auto specs = filter_specs({{"JSON 文件", {"json", "jsonc"}}, {"", {}}, {"所有文件", {"*"}}, {"", {"zip"}}});
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(narrow(specs[0].name), "JSON 文件");
  EXPECT_EQ(specs[0].pattern, L"*.json;*.jsonc");
  EXPECT_EQ(specs[1].pattern, L"*");
  EXPECT_EQ(narrow(specs[2].name), "zip");
  EXPECT_EQ(specs[2].pattern, L"*.zip");
}

// Whether Wine draws with its null graphics driver (no display), as the Windows build's harness runs it.
bool wine_null_graphics() {
  wchar_t value[16] = {};
  DWORD size = sizeof value;
  return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", L"Graphics", RRF_RT_REG_SZ, nullptr, value, &size) ==
             ERROR_SUCCESS &&
         std::wstring(value) == L"null";
}

TEST(WinDialogs, PickerOptionsFollowTheRequest) {
  // Under the null driver in a fresh prefix the picker object never comes up; the standalone
  // session (an X server of its own) runs this case.
  if (wine_null_graphics()) GTEST_SKIP() << "Wine's file picker does not start under its null graphics driver";
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) || true);
  struct Case {
    bool directory, multiple;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
    IFileOpenDialog* dialog = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))));
    OpenDialogOptions options;
    options.title = "选择项目文件夹";
    options.directory = c.directory;
    options.multiple = c.multiple;
    options.filters = {{"JSON", {"json"}}};
    EXPECT_TRUE(SUCCEEDED(apply_open_options(dialog, options)));
    FILEOPENDIALOGOPTIONS flags = 0;
    ASSERT_TRUE(SUCCEEDED(dialog->GetOptions(&flags)));
    EXPECT_EQ((flags & FOS_PICKFOLDERS) != 0, c.directory);
    EXPECT_EQ((flags & FOS_ALLOWMULTISELECT) != 0, c.multiple);
    EXPECT_NE(flags & FOS_FORCEFILESYSTEM, 0u);  // only paths the back end can open
    dialog->Release();
  }
  CoUninitialize();
}

TEST(WinRuntime, MissingRuntimeIsFoundWithTheRealLoaderAndReported) {
  const auto loader = testing::program_folder() / L"WebView2Loader.dll";
  ASSERT_TRUE(std::filesystem::exists(loader)) << "the SDK's loader is copied beside the tests";
  const RuntimeCheck check = check_webview2_runtime(loader);
  // Wine has no WebView2 runtime.
  EXPECT_FALSE(check.found) << check.version;
  EXPECT_NE(check.error.find("WebView2 runtime is not installed"), std::string::npos) << check.error;

  std::wstring title, text;
  std::ostringstream err;
  auto* old = std::cerr.rdbuf(err.rdbuf());
  FailureSink sink;
  sink.show = [&](const std::wstring& t, const std::wstring& x) {
    title = t;
    text = x;
  };
  sink.log_file = log_file_in(testing::fresh_folder("runtime log"));
  report_missing_runtime(check, sink);
  std::cerr.rdbuf(old);
  EXPECT_EQ(err.str().rfind("error while running Corvane: ", 0), 0u) << err.str();
  // A windowed program's standard error goes nowhere: the log keeps the reason.
  EXPECT_NE(testing::read_text(sink.log_file).find("the Microsoft Edge WebView2 runtime is not installed"), std::string::npos);
  EXPECT_NE(narrow(text).find("缺少 Microsoft Edge WebView2 运行时"), std::string::npos);
  EXPECT_NE(narrow(text).find(kRuntimeDownloadUrl), std::string::npos);
  EXPECT_FALSE(title.empty());
}

TEST(WinRuntime, MissingLoaderIsReportedByName) {
  const RuntimeCheck check = check_webview2_runtime(testing::fresh_folder("no-loader") / L"WebView2Loader.dll");
  EXPECT_FALSE(check.found);
  EXPECT_NE(check.error.find("WebView2Loader.dll"), std::string::npos) << check.error;
}

TEST(WinCrashReport, AnUnhandledExceptionIsReportedOnStandardErrorWithItsCode) {
  const auto run = testing::run_peer({L"crash"}, testing::fresh_folder("crash"));
  EXPECT_EQ(run.exit_code, DWORD(EXCEPTION_ACCESS_VIOLATION)) << run.output;
  EXPECT_NE(run.output.find("Corvane ended by an unhandled exception: 0xC0000005 (access violation) at"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("win_test_peer.exe+0x"), std::string::npos) << run.output;
}

// With its folder the crash leaves a minidump there, a line in the log naming it and a note
// that the next start reads once.
TEST(WinCrashReport, ACrashLeavesAMinidumpALogLineAndANoteForTheNextStart) {
  const std::filesystem::path folder = testing::fresh_folder("崩溃 报告");
  const auto run = testing::run_peer({L"crash", folder.wstring()}, testing::fresh_folder("crash"));
  EXPECT_EQ(run.exit_code, DWORD(EXCEPTION_ACCESS_VIOLATION)) << run.output;
  const auto dump = take_crash_note(folder);
  ASSERT_TRUE(dump.has_value()) << run.output;
  EXPECT_EQ(dump->parent_path(), folder);
  EXPECT_EQ(dump->extension(), L".dmp");
  EXPECT_EQ(testing::read_text(*dump).substr(0, 4), "MDMP");  // the minidump's signature
  const std::string log = testing::read_text(log_file_in(folder));
  EXPECT_NE(log.find("crash: unhandled exception 0xC0000005 (access violation) at win_test_peer.exe+0x"), std::string::npos)
      << log;
  EXPECT_NE(log.find("; dump: " + narrow(dump->wstring())), std::string::npos) << log;
  EXPECT_FALSE(take_crash_note(folder).has_value());  // told once
}

TEST(WinCrashReport, AnExceptionNobodyCatchesIsReportedAsAbort) {
  const auto run = testing::run_peer({L"throw"}, testing::fresh_folder("throw"));
  EXPECT_EQ(run.exit_code, 3u) << run.output;
  EXPECT_NE(run.output.find("Corvane ended by abort() at"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace corvane::platform::win
