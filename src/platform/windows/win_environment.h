#pragma once
// Starting WebView2: the environment through the SDK's loader (WebView2Loader.dll beside the
// program) with the program's own user data folder, and a view in a window's client area.
#include <windows.h>
#include <WebView2.h>

#include <filesystem>
#include <functional>

namespace corvane::platform::win {

// Called once, on the window thread: a failure carries no environment.
using EnvironmentReady = std::function<void(HRESULT, ICoreWebView2Environment*)>;
// `user_data` must exist already (made owner-only by the caller).
void create_environment(const std::filesystem::path& loader, const std::filesystem::path& user_data,
                        EnvironmentReady ready);

// Called once: the controller and its view, sized to the window's client area, or a failure.
using ViewReady = std::function<void(HRESULT, ICoreWebView2Controller*, ICoreWebView2*)>;
void create_view(ICoreWebView2Environment* environment, HWND parent, ViewReady ready);

// Keeps the view filling the client area (on WM_SIZE and WM_DPICHANGED).
HRESULT fit_view(ICoreWebView2Controller* controller, HWND parent);

}  // namespace corvane::platform::win
