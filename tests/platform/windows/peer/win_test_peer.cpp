// A second process for the Windows desktop tests.
//   win_test_peer start IDENTIFIER ARGS…  claims the instance like the program's start: prints
//       "handed-over" and ends with 0, or prints "primary" and ends with 10 (it does not serve).
//   win_test_peer crash [FOLDER]          installs the crash report (its dump and log in FOLDER)
//       and dereferences null.
//   win_test_peer throw                   installs the crash report and throws past main.
//   win_test_peer desktop                 makes and closes a window (Wine's desktop process starts).
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/utf16.h"
#include "platform/windows/win_crash_report.h"
#include "platform/windows/win_instance.h"

using namespace corvane::platform::win;

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"start" && argc > 2) {
    HandOver message;
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    message.cwd = narrow(cwd);
    for (int i = 0; i < argc; ++i) message.argv.push_back(narrow(argv[i]));
    auto names = instance_names(narrow(argv[2]));
    if (!names) return 2;
    InstanceClaim claim = claim_instance(*names, message);
    if (claim.kind == InstanceClaim::Kind::HandedOver) {
      std::puts("handed-over");
      return 0;
    }
    std::printf("%s %s\n", claim.kind == InstanceClaim::Kind::Primary ? "primary" : "unavailable", claim.error.c_str());
    release_instance(claim);
    return 10;
  }
  if (mode == L"crash") {
    install_crash_report(argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::path());
    volatile int* nothing = nullptr;
    return *nothing;
  }
  if (mode == L"desktop") {
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (hwnd == nullptr) return 1;
    DestroyWindow(hwnd);
    return 0;
  }
  if (mode == L"throw") {
    install_crash_report();
    throw std::runtime_error("nobody catches this");
  }
  return 2;
}
