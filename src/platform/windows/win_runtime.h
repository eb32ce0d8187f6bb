#pragma once
// Finding the Microsoft Edge WebView2 runtime at start-up through the SDK's loader
// (WebView2Loader.dll beside the program), and telling the user when it is missing: a line on
// standard error and a message box in Chinese saying where to get the runtime.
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

// Where the runtime is had.
inline constexpr const char* kRuntimeDownloadUrl = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The message box's title and text.
std::wstring missing_runtime_title();
std::wstring missing_runtime_text();

// Writes "error while running Corvane: …" to standard error and the log, and shows the
// message box through the sink (the program's is MessageBoxW).
void report_missing_runtime(const RuntimeCheck& check, const FailureSink& sink);
void show_message_box(const std::wstring& title, const std::wstring& text);

}  // namespace corvane::platform::win
