#pragma once
// Finding the Microsoft Edge WebView2 runtime at start-up through the SDK's loader
// (WebView2Loader.dll beside the program), and telling the user when it is missing: a line on
// standard error and a message box in Chinese that names Microsoft's Chinese download page and
// offers to open it, as the installer does.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/windows/win_failure.h"

namespace corvane::platform::win {

struct RuntimeCheck {
  bool found = false;
  std::string version;  // the runtime's version when found
  std::string error;    // why not, when not found
};

// Loads `loader` and asks it for the installed runtime's version.
RuntimeCheck check_webview2_runtime(const std::filesystem::path& loader);

// Where the runtime is had: Microsoft's download page in Chinese (the installer names the same).
inline constexpr const char* kRuntimeDownloadUrl = "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/";

// The message box's title and text.
std::wstring missing_runtime_title();
std::wstring missing_runtime_text();

// Writes "error while running Corvane: …" to standard error and the log, and shows the
// message box through the sink (the program's is MessageBoxW).
void report_missing_runtime(const RuntimeCheck& check, const FailureSink& sink);
void show_message_box(const std::wstring& title, const std::wstring& text);

// Asks (title, text) whether to open the download page and opens it on Yes.
using YesNoQuestion = std::function<bool(const std::wstring& title, const std::wstring& text)>;
using PageOpener = std::function<void(const std::string& url)>;
void offer_runtime_page(const std::wstring& title, const std::wstring& text, const YesNoQuestion& ask,
                        const PageOpener& open);
// The program's box for a missing runtime: offer_runtime_page with a Yes/No message box and the
// system's browser.
void show_missing_runtime_box(const std::wstring& title, const std::wstring& text);

}  // namespace corvane::platform::win
