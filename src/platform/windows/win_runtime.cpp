#include "platform/windows/win_runtime.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "platform/windows/utf16.h"
#include "platform/windows/win_log.h"

namespace corvane::platform::win {
namespace {

// The loader's export: the version of the runtime it would start, or an error when none is installed.
using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

}  // namespace

RuntimeCheck check_webview2_runtime(const std::filesystem::path& loader) {
  RuntimeCheck check;
  HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    check.error = "the WebView2 loader cannot be loaded: " + narrow(loader.wstring()) + " (" +
                  std::to_string(GetLastError()) + ")";
    return check;
  }
  auto get_version = reinterpret_cast<GetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (get_version == nullptr) {
    check.error = "the WebView2 loader has no GetAvailableCoreWebView2BrowserVersionString";
    return check;
  }
  LPWSTR version = nullptr;
  const HRESULT hr = get_version(nullptr, &version);
  if (SUCCEEDED(hr) && version != nullptr && *version != L'\0') {
    check.found = true;
    check.version = narrow(version);
  } else {
    check.error = "the Microsoft Edge WebView2 runtime is not installed (" + hresult_text(hr) + ")";
  }
  if (version != nullptr) CoTaskMemFree(version);
  // The loader stays loaded: the environment is created through it next.
  return check;
}

std::wstring missing_runtime_title() { return L"Corvane 无法启动"; }

std::wstring missing_runtime_text() {
  return L"此电脑缺少 Microsoft Edge WebView2 运行时，Corvane 需要它来显示界面。\n\n"
         L"请从 Microsoft 官方网站下载并安装 WebView2 运行时（常青版）：\n" +
         widen(kRuntimeDownloadUrl) + L"\n\n安装完成后，请重新启动 Corvane。\n\n现在打开下载页面吗？";
}

void report_missing_runtime(const RuntimeCheck& check, const FailureSink& sink) {
  std::cerr << "error while running Corvane: " << check.error << std::endl;
  append_log_line(sink.log_file, check.error);
  if (sink.show) sink.show(missing_runtime_title(), missing_runtime_text());
}

void show_message_box(const std::wstring& title, const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void offer_runtime_page(const std::wstring& title, const std::wstring& text, const YesNoQuestion& ask,
                        const PageOpener& open) {
  if (ask && ask(title, text) && open) open(kRuntimeDownloadUrl);
}

void show_missing_runtime_box(const std::wstring& title, const std::wstring& text) {
  offer_runtime_page(
      title, text,
      [](const std::wstring& t, const std::wstring& x) {
        return MessageBoxW(nullptr, x.c_str(), t.c_str(), MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND) == IDYES;
      },
      [](const std::string& url) {
        ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      });
}

}  // namespace corvane::platform::win
