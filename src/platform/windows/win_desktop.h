#pragma once
// The Windows desktop: Win32 windows holding WebView2 views, the notification-area icon, the
// native dialogs and the single instance (a named mutex and a pipe), joined behind the
// platform seam. Every window and view call happens on the window thread; calls from other
// threads are queued there in order.
#include <windows.h>
#include <WebView2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/desktop.h"
#include "platform/page_crash.h"
#include "platform/windows/win_com.h"
#include "platform/windows/win_environment.h"
#include "platform/windows/win_failure.h"
#include "platform/windows/win_instance.h"
#include "platform/windows/win_main_queue.h"
#include "platform/windows/win_tray.h"
#include "platform/windows/win_webview.h"
#include "platform/windows/win_window.h"

namespace corvane::platform::win {

// Test runs set this to 1: a start-up failure's message box goes to standard error (its title
// and text on lines of their own) instead of waiting for a click nobody gives.
inline constexpr const char* kNoMessageBoxVariable = "CORVANE_TEST_NO_MESSAGE_BOX";

// Makes the views' environment, once, on the window thread.
using EnvironmentSource = std::function<void(EnvironmentReady ready)>;

struct DesktopOptions {
  // Empty: the installed runtime, found through WebView2Loader.dll beside the program, with the
  // user data folder of webview_data_folder. Tests give a fake environment here.
  EnvironmentSource environment;
  // run() ends the process with its code (the program's background threads end with it);
  // tests get the code back instead.
  bool end_process = true;
  // Where failures are shown to the user. Empty: MessageBoxW.
  MessageBoxShow message_box;
  // Where the log and the crash dumps go. Empty: <local>\Corvane.
  std::filesystem::path log_folder;
};

// The views' user data folder: <local>\Corvane\webview, this account's alone (made so before
// the environment starts; the page keeps the user's data there).
Result<std::filesystem::path> webview_data_folder(const std::filesystem::path& local_app_data);

struct ViewWindow {
  AppWindow window;
  WindowSpec spec;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
  ViewTokens tokens;
  // The document shown now: answers go to the document that made the call only.
  std::uint64_t document = 0;
  // The ends of the page's web process (the notice after a second one).
  PageEnds page_ends;
};

class WinDesktop final : public Desktop {
 public:
  explicit WinDesktop(DesktopOptions options = {});
  ~WinDesktop() override;

  int run(const AppDescription& app, AppCallbacks callbacks) override;
  void exit(int code) override;
  void run_on_main(std::function<void()> fn) override;

  bool window_exists(const std::string& label) override;
  Status create_window(const WindowSpec& spec) override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status set_focus(const std::string& label) override;
  Status close(const std::string& label) override;
  Status destroy(const std::string& label) override;
  Result<std::optional<Monitor>> window_monitor(const std::string& label) override;
  Status set_position(const std::string& label, int x, int y) override;
  Status request_attention(const std::string& label, AttentionKind kind) override;
  Status emit(const std::string& event, const std::string& payload_json) override;
  Status create_tray(const TraySpec& spec) override;
  bool tray_shown() override;
  void remove_tray() override;
  Status open_url(const std::string& url) override;
  std::optional<std::vector<std::string>> open_dialog(const OpenDialogOptions& options) override;
  bool ask_yes_no(const std::string& title, const std::string& message) override;
  bool confirm_warning(const std::string& title, const std::string& text) override;

  // The window behind `label` (window thread only; null when there is none): for tests.
  HWND window_handle(const std::string& label);

 private:
  void on_environment(HRESULT hr, ICoreWebView2Environment* environment);
  void make_environment();
  void watch_browser_exit(ICoreWebView2Environment* environment);
  void forget_environment();
  void restart_views();
  Status create_window_here(const WindowSpec& spec);
  void make_view(const std::string& label);
  void on_page_message(const std::string& label, const std::string& source, const std::string& text);
  void run_in_page(ViewWindow& window, const std::string& script);
  void reload_pages_after_notice();
  void window_gone(const std::string& label);
  Status window_op(const std::string& label, std::function<void(ViewWindow&)> op);
  ViewWindow* find(const std::string& label);
  void report(Failure failure, const std::string& code, const std::string& detail);
  void quit(int code);

  DesktopOptions options_;
  AppDescription app_;
  AppCallbacks callbacks_;
  MainQueue queue_;
  Com<ICoreWebView2Environment> environment_;
  std::filesystem::path loader_;
  bool started_ = false;
  bool restarting_ = false;
  // The browser process of environment_ has exited (BrowserProcessExited), and whether new
  // views wait for that before their new environment is made on the same data folder.
  bool browser_exited_ = false;
  bool waiting_for_exit_ = false;
  std::optional<EventRegistrationToken> exit_token_;
  FailureSink failures_;
  std::optional<std::filesystem::path> last_crash_;  // told once the main window stands
  std::map<std::string, std::unique_ptr<ViewWindow>> windows_;  // window thread only
  std::unique_ptr<Tray> tray_;

  std::mutex labels_mutex_;
  std::set<std::string> labels_;  // the windows that exist, readable from any thread

  std::mutex exit_mutex_;
  std::optional<int> exit_code_;

  InstanceClaim claim_;
  HandOverServer hand_overs_;
};

}  // namespace corvane::platform::win
