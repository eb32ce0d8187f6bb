#pragma once
// A desktop without a display: windows are records, events and opened addresses are
// kept for inspection, and a test calls commands exactly as a page would.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace corvane::platform {

struct HeadlessOptions {
  bool another_instance_running = false;  // run() hands over and answers 0
  bool fail_tray = false;                 // create_tray fails, as when no tray can be built
  bool no_tray_host = false;              // the tray is built but no panel shows it
  // The monitor every window is on; none: not known.
  std::optional<Monitor> monitor = Monitor{0, 0, 1920, 1080, 1.0};
  // Failures of the system's side: the monitor query, a move, the focus request, the attention request.
  bool monitor_query_fails = false;
  bool move_fails = false;
  bool focus_fails = false;
  bool attention_fails = false;
  bool open_url_fails = false;
  // Called for every emitted event, on the emitting thread (corvane-invoke prints them).
  std::function<void(const std::string& name, const std::string& payload_json)> on_event;
  // The identifier the application context carries (a test build's "com.corvane.desktop.test");
  // empty keeps the built-in one. Read by the test harness when it assembles the program.
  std::string identifier;
  // The resource folder the desktop reports; none: the executable's folder.
  std::optional<std::filesystem::path> resource_dir;
  // When set, asking for the resource folder fails with this text.
  std::optional<std::string> resource_dir_failure;
};

struct HeadlessWindow {
  WindowSpec spec;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  std::optional<std::pair<int, int>> position;  // physical pixels, once moved
  std::optional<AttentionKind> attention;       // the last attention request
};

struct RecordedEvent {
  std::string name;
  std::string payload_json;
};

class HeadlessDesktop final : public Desktop {
 public:
  explicit HeadlessDesktop(HeadlessOptions options = {});
  ~HeadlessDesktop() override;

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
  Result<std::filesystem::path> resource_dir() override;

  // ---- The test's side ----
  // Waits until setup has run (true) or run() ended (false).
  bool wait_ready(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Calls a command from a page in `window`, as the page's transport would; waits for the answer.
  // A name that is no command answers the framework's not-found text.
  Reply call(const std::string& name, const std::string& args_json = "{}", const std::string& window = "main",
             std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Sends the call and gives back at once; the answer reaches `done` (any thread).
  void call_async(const std::string& name, const std::string& args_json, Responder done,
                  const std::string& window = "main");
  // The user closes a window through its title bar.
  void user_close(const std::string& label);
  void user_minimize(const std::string& label);
  void tray_menu_click(const std::string& item_id);
  void tray_icon_event(const TrayIconEvent& event);
  void second_instance(const std::vector<std::string>& argv, const std::string& cwd = "/");

  std::vector<RecordedEvent> events();
  // Waits for the n-th event of that name (1-based) and answers it.
  std::optional<RecordedEvent> wait_event(const std::string& name, std::size_t nth = 1,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // "show main", "hide main", "destroy balance-alert", "set_position balance-alert 1482,818",
  // "request_attention balance-alert critical", ... (failed requests too, in order)
  std::vector<std::string> operations();
  std::vector<std::string> opened_urls();
  std::optional<HeadlessWindow> window(const std::string& label);
  std::optional<TraySpec> tray();
  void set_open_dialog_answer(std::optional<std::vector<std::string>> answer);
  void set_ask_answer(bool answer);
  // The warning boxes shown so far (title, text), and the answer to give (Cancel until set).
  std::vector<std::pair<std::string, std::string>> warnings();
  void set_warning_answer(bool ok);
  std::optional<int> exit_code();

 private:
  void post(std::function<void()> fn);
  void record(const std::string& op);

  HeadlessOptions options_;
  AppCallbacks callbacks_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread::id main_thread_;
  bool running_ = false;
  bool ready_ = false;
  bool ended_ = false;
  std::optional<int> exit_code_;
  std::map<std::string, HeadlessWindow> windows_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> operations_;
  std::vector<std::string> urls_;
  std::optional<TraySpec> tray_;
  std::optional<std::vector<std::string>> dialog_answer_;
  bool ask_answer_ = false;
  std::vector<std::pair<std::string, std::string>> warnings_;
  bool warning_answer_ = false;
};

}  // namespace corvane::platform
