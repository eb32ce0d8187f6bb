#include "platform/headless/headless_desktop.h"

#include <future>

namespace corvane::platform {

HeadlessDesktop::HeadlessDesktop(HeadlessOptions options) : options_(std::move(options)) {}

HeadlessDesktop::~HeadlessDesktop() = default;

void HeadlessDesktop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void HeadlessDesktop::record(const std::string& op) {
  std::lock_guard lock(mutex_);
  operations_.push_back(op);
}

int HeadlessDesktop::run(const AppDescription& app, AppCallbacks callbacks) {
  if (options_.another_instance_running) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    exit_code_ = 0;
    cv_.notify_all();
    return 0;
  }
  {
    std::lock_guard lock(mutex_);
    callbacks_ = std::move(callbacks);
    main_thread_ = std::this_thread::get_id();
    running_ = true;
    HeadlessWindow main{app.main_window, app.main_window.visible, false, app.main_window.focus};
    windows_[app.main_window.label] = main;
  }
  if (callbacks_.setup) {
    auto status = callbacks_.setup();
    if (!status) {
      std::lock_guard lock(mutex_);
      ended_ = true;
      running_ = false;
      exit_code_ = 101;
      cv_.notify_all();
      return 101;
    }
  }
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  cv_.notify_all();

  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return !queue_.empty() || exit_code_.has_value(); });
      if (queue_.empty() && exit_code_) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
  int code;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    ended_ = true;
    code = *exit_code_;
  }
  cv_.notify_all();
  return code;
}

void HeadlessDesktop::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
    operations_.push_back("exit " + std::to_string(code));
  }
  cv_.notify_all();
}

void HeadlessDesktop::run_on_main(std::function<void()> fn) {
  if (std::this_thread::get_id() == main_thread_) {
    fn();
    return;
  }
  post(std::move(fn));
}

bool HeadlessDesktop::window_exists(const std::string& label) {
  std::lock_guard lock(mutex_);
  return windows_.count(label) != 0;
}

Status HeadlessDesktop::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  if (windows_.count(spec.label) != 0) return fail("a window with the label `" + spec.label + "` already exists");
  // A window created hidden has no focus until it is shown and given it.
  windows_[spec.label] = HeadlessWindow{spec, spec.visible, false, spec.visible && spec.focus};
  operations_.push_back("create " + spec.label);
  return {};
}

#define CORVANE_WINDOW_OP(name, body)                                   \
  Status HeadlessDesktop::name(const std::string& label) {              \
    std::lock_guard lock(mutex_);                                       \
    auto it = windows_.find(label);                                     \
    if (it == windows_.end()) return fail("window not found: " + label); \
    operations_.push_back(std::string(#name) + " " + label);            \
    HeadlessWindow& w = it->second;                                     \
    body;                                                               \
    return {};                                                          \
  }

CORVANE_WINDOW_OP(show, w.visible = true)
CORVANE_WINDOW_OP(hide, w.visible = false; w.focused = false)
CORVANE_WINDOW_OP(unminimize, w.minimized = false)
CORVANE_WINDOW_OP(set_focus, if (options_.focus_fails) return fail("the window cannot take the focus: " + label);
                  w.focused = true)
#undef CORVANE_WINDOW_OP

Result<std::optional<Monitor>> HeadlessDesktop::window_monitor(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (windows_.count(label) == 0) return std::optional<Monitor>();
  if (options_.monitor_query_fails) return fail("the monitor of the window cannot be read: " + label);
  return options_.monitor;
}

Status HeadlessDesktop::set_position(const std::string& label, int x, int y) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail("window not found: " + label);
  operations_.push_back("set_position " + label + " " + std::to_string(x) + "," + std::to_string(y));
  if (options_.move_fails) return fail("the window cannot be moved: " + label);
  it->second.position = std::pair{x, y};
  return {};
}

Status HeadlessDesktop::request_attention(const std::string& label, AttentionKind kind) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail("window not found: " + label);
  operations_.push_back("request_attention " + label + " " +
                        (kind == AttentionKind::Critical ? "critical" : "informational"));
  if (options_.attention_fails) return fail("the window cannot ask for attention: " + label);
  it->second.attention = kind;
  return {};
}

Status HeadlessDesktop::close(const std::string& label) {
  if (!window_exists(label)) return fail("window not found: " + label);
  record("close " + label);
  user_close(label);
  return {};
}

Status HeadlessDesktop::destroy(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (windows_.erase(label) == 0) return fail("window not found: " + label);
  operations_.push_back("destroy " + label);
  return {};
}

Status HeadlessDesktop::emit(const std::string& event, const std::string& payload_json) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload_json});
  }
  cv_.notify_all();
  if (options_.on_event) options_.on_event(event, payload_json);
  return {};
}

Status HeadlessDesktop::create_tray(const TraySpec& spec) {
  if (options_.fail_tray) return fail("failed to create the tray icon");
  std::lock_guard lock(mutex_);
  tray_ = spec;
  operations_.push_back("tray " + spec.id);
  return {};
}

void HeadlessDesktop::remove_tray() {
  std::lock_guard lock(mutex_);
  if (!tray_) return;
  tray_.reset();
  operations_.push_back("tray removed");
}

bool HeadlessDesktop::tray_shown() {
  std::lock_guard lock(mutex_);
  return tray_.has_value() && !options_.no_tray_host;
}

Status HeadlessDesktop::open_url(const std::string& url) {
  if (options_.open_url_fails) return fail("系统找不到指定的文件。 (os error 2)");
  std::lock_guard lock(mutex_);
  urls_.push_back(url);
  return {};
}

std::optional<std::vector<std::string>> HeadlessDesktop::open_dialog(const OpenDialogOptions&) {
  std::lock_guard lock(mutex_);
  return dialog_answer_;
}

bool HeadlessDesktop::ask_yes_no(const std::string&, const std::string&) {
  std::lock_guard lock(mutex_);
  return ask_answer_;
}

bool HeadlessDesktop::confirm_warning(const std::string& title, const std::string& text) {
  std::lock_guard lock(mutex_);
  warnings_.emplace_back(title, text);
  return warning_answer_;
}

Result<std::filesystem::path> HeadlessDesktop::resource_dir() {
  if (options_.resource_dir_failure) return fail(*options_.resource_dir_failure);
  if (options_.resource_dir) return *options_.resource_dir;
  return Desktop::resource_dir();
}

std::vector<std::pair<std::string, std::string>> HeadlessDesktop::warnings() {
  std::lock_guard lock(mutex_);
  return warnings_;
}

void HeadlessDesktop::set_warning_answer(bool ok) {
  std::lock_guard lock(mutex_);
  warning_answer_ = ok;
}

bool HeadlessDesktop::wait_ready(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, timeout, [this] { return ready_ || ended_; });
  return ready_ && !ended_;
}

void HeadlessDesktop::call_async(const std::string& name, const std::string& args_json, Responder done,
                                 const std::string& window) {
  post([this, name, args_json, done = std::move(done), window]() mutable {
    CommandCall call{window, name, args_json, done};
    const bool known = callbacks_.invoke && callbacks_.invoke(std::move(call));
    if (!known) done(Reply::error("command " + name + " not found"));
  });
}

Reply HeadlessDesktop::call(const std::string& name, const std::string& args_json, const std::string& window,
                            std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  auto once = std::make_shared<std::once_flag>();
  call_async(
      name, args_json,
      [promise, once](Reply r) { std::call_once(*once, [&] { promise->set_value(std::move(r)); }); }, window);
  if (future.wait_for(timeout) != std::future_status::ready) return Reply::error("headless: call timed out");
  return future.get();
}

void HeadlessDesktop::user_close(const std::string& label) {
  post([this, label] {
    WindowEvent event{label, WindowEventKind::CloseRequested, false};
    if (callbacks_.on_window_event) callbacks_.on_window_event(event);
    if (!event.prevent_close) {
      std::lock_guard lock(mutex_);
      if (windows_.erase(label) != 0) operations_.push_back("closed " + label);
    }
  });
}

void HeadlessDesktop::user_minimize(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.minimized = true;
}

void HeadlessDesktop::tray_menu_click(const std::string& item_id) {
  post([this, item_id] {
    std::optional<TraySpec> tray;
    {
      std::lock_guard lock(mutex_);
      tray = tray_;
    }
    if (tray && tray->on_menu) tray->on_menu(item_id);
  });
}

void HeadlessDesktop::tray_icon_event(const TrayIconEvent& event) {
  post([this, event] {
    std::optional<TraySpec> tray;
    {
      std::lock_guard lock(mutex_);
      tray = tray_;
    }
    if (tray && tray->on_icon) tray->on_icon(event);
  });
}

void HeadlessDesktop::second_instance(const std::vector<std::string>& argv, const std::string& cwd) {
  post([this, argv, cwd] {
    if (callbacks_.on_second_instance) callbacks_.on_second_instance(cwd, argv);
  });
}

std::vector<RecordedEvent> HeadlessDesktop::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

std::optional<RecordedEvent> HeadlessDesktop::wait_event(const std::string& name, std::size_t nth,
                                                        std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<RecordedEvent> found;
  cv_.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& e : events_) {
      if (e.name == name && ++seen == nth) {
        found = e;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> HeadlessDesktop::operations() {
  std::lock_guard lock(mutex_);
  return operations_;
}

std::vector<std::string> HeadlessDesktop::opened_urls() {
  std::lock_guard lock(mutex_);
  return urls_;
}

std::optional<HeadlessWindow> HeadlessDesktop::window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<TraySpec> HeadlessDesktop::tray() {
  std::lock_guard lock(mutex_);
  return tray_;
}

void HeadlessDesktop::set_open_dialog_answer(std::optional<std::vector<std::string>> answer) {
  std::lock_guard lock(mutex_);
  dialog_answer_ = std::move(answer);
}

void HeadlessDesktop::set_ask_answer(bool answer) {
  std::lock_guard lock(mutex_);
  ask_answer_ = answer;
}

std::optional<int> HeadlessDesktop::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace corvane::platform
