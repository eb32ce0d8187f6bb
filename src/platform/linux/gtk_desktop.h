#pragma once
// The Linux desktop: GTK 3 windows holding WebKitGTK 4.1 web views, an ayatana indicator
// for the tray and GApplication for the single instance (with a lock-file fallback when
// there is no session bus). Every GTK and WebKit call happens on the event-loop thread;
// calls from other threads are queued there in order.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/desktop.h"
#include "platform/linux/gtk_tray.h"
#include "platform/page_crash.h"
#include "platform/linux/gtk_instance.h"

namespace corvane::platform {

class GtkDesktop;

// Reports a fatal signal on standard error (gtk_crash_report.cpp); installed once at start.
void install_crash_report();

// The program's own origin: embedded files are served from here and only pages of this
// origin may call commands.
inline constexpr const char* kScheme = "corvane";
inline constexpr const char* kOrigin = "corvane://localhost";

// Environment switches. CORVANE_AUTOMATION=1 lets WebKitWebDriver drive the program
// (non-unique, ephemeral data, no tray). CORVANE_TEST_FAIL_TRAY=1 makes building the tray
// fail, and CORVANE_TEST_TRAY=1 builds the tray on a driven run after all (a test that clicks
// its menu over the session bus); CORVANE_TEST_LOSE_TRAY=1 makes the first indicator as the
// indicator library now and then leaves one, never taken in by the watcher (gtk_tray.h). All are
// honoured only together with CORVANE_AUTOMATION=1, never on a user's run.
inline constexpr const char* kAutomationVariable = "CORVANE_AUTOMATION";
inline constexpr const char* kFailTrayVariable = "CORVANE_TEST_FAIL_TRAY";
inline constexpr const char* kTestTrayVariable = "CORVANE_TEST_TRAY";
inline constexpr const char* kLoseTrayVariable = "CORVANE_TEST_LOSE_TRAY";

struct DragState {
  bool entered = false;
  bool drop_pending = false;
  guint leave_source = 0;
  std::vector<std::string> paths;
  // The pointer's last place over the view, in the view's own coordinates.
  int x = 0;
  int y = 0;
};

struct GtkAppWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool drag_drop = true;
  DragState drag;
  GtkDesktop* owner = nullptr;
  // The document shown now (see mark_new_document); answers go to this one only.
  std::uint64_t document = 0;
  // The ends of the page's web process, and the page's address (the one it was made with, then
  // the one it showed when the notice took its place).
  PageEnds page_ends;
  std::string page_uri;
};

class GtkDesktop final : public Desktop {
 public:
  GtkDesktop();
  ~GtkDesktop() override;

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
  Status open_url(const std::string& url) override;
  std::optional<std::vector<std::string>> open_dialog(const OpenDialogOptions& options) override;
  bool ask_yes_no(const std::string& title, const std::string& message) override;
  bool confirm_warning(const std::string& title, const std::string& text) override;

  // ---- Shared by the gtk_*.cpp files (event-loop thread only unless noted) ----
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Queues `fn` on the event loop (any thread); order of posting is kept.
  void post(std::function<void()> fn);
  // Runs `fn` on the event loop and waits for it (at once when already there).
  template <class F>
  auto call_on_main(F fn) -> decltype(fn());

  const AppDescription& app() const { return app_; }
  const AppCallbacks& callbacks() const { return callbacks_; }
  bool automation() const { return automation_; }
  WebKitWebContext* web_context() const { return web_context_; }
  GtkAppWindow* find_window(const std::string& label);
  GtkAppWindow* find_window(WebKitWebView* view);
  std::vector<GtkAppWindow*> all_windows();
  void send_event_to(GtkAppWindow& window, const std::string& event, const std::string& payload_json);
  // Runs a script of the bridge in the window's page (its main frame, its own world).
  void evaluate_in_page(GtkAppWindow& window, const std::string& script);
  void quit(int code);

  // gtk_webview.cpp
  void init_web_context();
  WebKitWebView* make_web_view(GtkAppWindow& window, const WindowSpec& spec);
  // gtk_dialogs.cpp. Each dialog runs a loop of its own, which would hold a quit back until someone
  // answers it: a quit ends the dialogs that run (they answer as cancelled), and none opens after it.
  std::optional<std::vector<std::string>> run_open_dialog(GtkWindow* parent, const OpenDialogOptions& options);
  bool run_ask_dialog(GtkWindow* parent, const std::string& title, const std::string& message);
  bool run_warning_dialog(GtkWindow* parent, const std::string& title, const std::string& text);
  std::optional<std::string> run_save_dialog(GtkWindow* parent, const std::string& suggested_name);
  // Registers how to end a dialog that runs now; the number it answers takes it off again.
  std::uint64_t add_running_dialog(std::function<void()> end);
  void remove_running_dialog(std::uint64_t id);
  bool quitting() const { return quitting_; }
  // gtk_tray.cpp: one look at the tray's registration (gtk_tray.h); false ends the checks.
  bool check_tray();

 private:
  friend struct GtkDesktopSignals;
  Status create_window_here(const WindowSpec& spec);
  void start_primary();
  void handle_second_instance(const HandOver& message);
  void drain_queue();
  Status window_op(const std::string& label, void (*op)(GtkAppWindow&));

  AppDescription app_;
  AppCallbacks callbacks_;
  std::thread::id main_thread_;
  bool automation_ = false;
  bool started_ = false;
  // Started again by the supervising parent after a crash (gtk_supervisor.h): the main window
  // shows the crash notice in place of its page, until a second start brings the page back.
  bool start_with_notice_ = false;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<GtkAppWindow>> windows_;  // event-loop thread only
  GObject* tray_ = nullptr;
  std::unique_ptr<TraySpec> tray_spec_;
  TrayWatch tray_watch_;

  std::mutex labels_mutex_;
  std::set<std::string> labels_;  // the windows that exist, readable from any thread

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;

  std::mutex exit_mutex_;
  std::optional<int> exit_code_;

  // The dialogs that run now, each with what ends it (event-loop thread only).
  std::map<std::uint64_t, std::function<void()>> running_dialogs_;
  std::uint64_t next_dialog_ = 1;
  bool quitting_ = false;

  InstanceEndpoint instance_endpoint_;
  InstanceClaim instance_claim_;
  guint instance_watch_ = 0;
};

}  // namespace corvane::platform

#include "platform/linux/gtk_desktop_inl.h"
