// A running program that would read the environment again on WM_SETTINGCHANGE: a hidden
// top-level window. Usage: corvane-setting-change-listener <ready file> <result file>.
// Writes the ready file once it listens, then the text of the first WM_SETTINGCHANGE it gets
// (UTF-8) to the result file and ends; gives up after 60 seconds (exit code 2).
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <string>

namespace {

std::wstring result_file;

void write_utf8(const std::wstring& path, const std::wstring& text) {
  std::string bytes(static_cast<std::size_t>(
                        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)),
                    '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), static_cast<int>(bytes.size()),
                      nullptr, nullptr);
  const std::wstring partial = path + L".partial";
  {
    std::ofstream out(partial.c_str(), std::ios::binary);
    out << bytes;
  }
  MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETTINGCHANGE) {
    const auto* text = reinterpret_cast<const wchar_t*>(lparam);
    write_utf8(result_file, text != nullptr ? std::wstring(text) : std::wstring(L"(none)"));
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_TIMER) {
    PostQuitMessage(2);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) return 64;
  result_file = argv[2];
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"CorvaneSettingChangeListener";
  if (RegisterClassW(&window_class) == 0) return 3;
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                window_class.hInstance, nullptr);
  if (window == nullptr) return 4;
  SetTimer(window, 1, 60000, nullptr);
  write_utf8(argv[1], L"ready");
  MSG message;
  int code = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(message.wParam);
      break;
    }
    if (got < 0) return 5;
    DispatchMessageW(&message);
  }
  DestroyWindow(window);
  return code;
}
