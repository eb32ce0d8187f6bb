#pragma once
// The WebView2 glue: what the program asks of one web view, written against the SDK's COM
// interfaces only (so a small fake of them drives it in tests). The program's own origin is
// https://corvane.localhost, answered from the embedded table through WebResourceRequested
// and never from the network; the page's stored data is keyed by it, so it stays this one.
// Everything runs on the window thread, as WebView2 requires.
#include <windows.h>
#include <WebView2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge_protocol.h"
#include "platform/desktop.h"

namespace corvane::platform::win {

inline constexpr const char* kWebOrigin = "https://corvane.localhost";

// Whether `uri` is the program's origin or lies under it.
bool is_own_web_origin(std::string_view uri);
// The path with query of an address of the program's origin ("/" for the origin itself).
std::string own_origin_path(std::string_view uri);

// Called once, on the window thread, with the download's target or none.
using DownloadDecision = std::function<void(std::optional<std::wstring> target)>;

struct ViewHooks {
  std::function<std::optional<AppDescription::Asset>(const std::string& path)> serve_asset;
  // A message from the top document of the program's origin: its text as the page sent it and
  // the document's address.
  std::function<void(const std::string& text, const std::string& source)> on_message;
  // A file drag the same document reported (bridge_protocol.h); a drop brings the paths of the
  // files the page sent beside it. Unset: the window takes no drops and reports are dropped.
  std::function<void(const DragReport& report, const std::vector<std::string>& paths)> on_drag;
  // The top document changes (a navigation of it starts, or the page is loaded again after its
  // process failed): answers to the calls of the one before are dropped.
  std::function<void()> on_new_document;
  // A web address the user followed out of the program (the caller checks it and opens it).
  std::function<void(const std::string& url)> open_external;
  // The download's target, asked of the user after the event's handler has returned (the
  // download waits on the event's deferral): `decide` takes the path, none cancels; a decision
  // dropped uncalled cancels too. The suggestion is the runtime's.
  std::function<void(const std::wstring& suggested, DownloadDecision decide)> choose_download_path;
  // The page's web process failed: true shows the notice (page_crash.h) instead of loading the
  // page again. Unset: the page is always loaded again.
  std::function<bool()> page_ended;
  // The browser process ended: this view is gone, the caller makes a new one.
  std::function<void()> recreate_view;
};

struct ViewOptions {
  std::string window_label;
  bool dev_tools = false;
  bool zoom_hotkeys = false;
  bool no_web_fonts = false;
};

// The script every top document of the program's origin gets before its own scripts: the
// window's label (and the test runs' switch that keeps the page off the web-font service).
// The page's own transport posts its calls {id, cmd, args} through chrome.webview; answers and
// events come back as scripts run in the top document (run_script).
std::wstring page_script(const std::string& window_label, bool no_web_fonts = false);

// The context menu rule: which built-in items stay where the user clicked.
struct MenuPlace {
  bool editable = false;
  bool selection = false;
};
bool keep_context_item(std::wstring_view name, MenuPlace where);

// Registers every handler and setting on a new view; the tokens are the view's until it goes.
struct ViewTokens {
  std::vector<EventRegistrationToken> tokens;
};
HRESULT attach_view(ICoreWebView2Environment* environment, ICoreWebView2* view, const ViewOptions& options,
                    ViewHooks hooks, ViewTokens& tokens);

// Loads `relative_url` ("index.html?balance-alert=1") of the program's origin.
HRESULT navigate_to(ICoreWebView2* view, const std::string& relative_url);
// Whether files dragged from outside may be dropped on the view at all. E_NOINTERFACE: the
// runtime is too old to be told.
HRESULT set_external_drop(ICoreWebView2Controller* controller, bool allowed);
// The page's text level: 0 < factor ≤ 10.
HRESULT set_zoom(ICoreWebView2Controller* controller, double factor);
// Runs an answer or event script in the top document.
HRESULT run_script(ICoreWebView2* view, const std::string& script);

}  // namespace corvane::platform::win
