#include "platform/windows/win_desktop.h"

#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/json_depth.h"
#include "platform/bridge_calls.h"
#include "platform/bridge_protocol.h"
#include "platform/desktop_factory.h"
#include "platform/os.h"
#include "platform/windows/utf16.h"
#include "platform/windows/win_crash_report.h"
#include "platform/windows/win_dialogs.h"
#include "platform/windows/win_log.h"
#include "platform/windows/win_runtime.h"

namespace corvane::platform {
namespace fs = std::filesystem;
using nlohmann::json;

namespace win {
namespace {
// The box's title and text where nobody can click it away: on standard error.
void message_box_to_standard_error(const std::wstring& title, const std::wstring& text) {
  std::cerr << "message box: " << narrow(title) << "\n" << narrow(text) << std::endl;
}
}  // namespace
}  // namespace win

// WebView2 reports a failed or ended browser process to the window that uses it, never by ending
// the program: the program runs without a parent of its own.
std::optional<int> supervise_program() { return std::nullopt; }

Result<std::unique_ptr<Desktop>> make_desktop() {
  win::DesktopOptions options;
  if (env(win::kNoMessageBoxVariable).value_or("") == "1") options.message_box = win::message_box_to_standard_error;
  return std::unique_ptr<Desktop>(new win::WinDesktop(std::move(options)));
}

namespace win {
namespace {

// Every document a window shows gets a number of its own, never used again.
std::atomic<std::uint64_t> next_document{1};

std::string current_folder() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
  return n > 0 && n < MAX_PATH ? narrow(std::wstring(buffer, n)) : std::string();
}

// The process's own arguments (the program reads none; they are only handed over).
std::vector<std::string> own_arguments() {
  std::vector<std::string> args;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) args.push_back(narrow(argv[i]));
    LocalFree(argv);
  }
  return args;
}

// One page call waiting for its answer: whom to answer, by the window's label and the document
// that called, never by a pointer that a closed window leaves behind.
struct PendingCall {
  std::string label;
  std::uint64_t document = 0;
  std::string id;
  std::atomic<bool> answered{false};
};

}  // namespace

Result<fs::path> webview_data_folder(const fs::path& local_app_data) {
  const fs::path relative = fs::path(L"Corvane") / L"webview";
  if (auto made = make_private_folders(local_app_data, relative); !made) return fail(made.error());
  return local_app_data / relative;
}

WinDesktop::WinDesktop(DesktopOptions options) : options_(std::move(options)) {}

WinDesktop::~WinDesktop() {
  hand_overs_.stop();
  release_instance(claim_);
}

void WinDesktop::report(Failure failure, const std::string& code, const std::string& detail) {
  report_failure(failures_, failure, code, detail);
}

int WinDesktop::run(const AppDescription& app, AppCallbacks callbacks) {
  // The log and the crash dumps: <local>\Corvane, this account's alone.
  failures_.show = options_.message_box ? options_.message_box : MessageBoxShow(show_message_box);
  fs::path folder = options_.log_folder;
  if (folder.empty()) {
    if (auto local = known_folder(KnownFolder::LocalAppData); local && make_private_folders(*local, L"Corvane")) {
      folder = *local / L"Corvane";
    }
  }
  if (!folder.empty()) failures_.log_file = log_file_in(folder);
  install_crash_report(folder);
  app_ = app;
  callbacks_ = std::move(callbacks);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  auto finish = [this, com](int code) {
    hand_overs_.stop();
    release_instance(claim_);
    tray_.reset();
    queue_.stop();
    if (SUCCEEDED(com)) CoUninitialize();
    if (options_.end_process) {
      // The process ends here: background threads and running command bodies end with it.
      std::cout.flush();
      std::cerr.flush();
      std::fflush(nullptr);
      ExitProcess(static_cast<UINT>(code));
    }
    return code;
  };
  if (auto started = queue_.start(); !started) {
    report(Failure::StartFailed, "", started.error());
    return finish(101);
  }

  // A second start hands its folder and arguments to the running instance and ends with 0. It
  // is the process the user just started, so it may let the instance come to the front.
  AllowSetForegroundWindow(ASFW_ANY);
  if (auto names = instance_names(app_.identifier)) {
    claim_ = claim_instance(*names, HandOver{current_folder(), own_arguments()});
    if (claim_.kind == InstanceClaim::Kind::HandedOver) return finish(0);
    if (claim_.kind == InstanceClaim::Kind::Primary) {
      hand_overs_.start(claim_, [this](HandOver message) {
        queue_.post([this, message = std::move(message)] {
          reload_pages_after_notice();
          if (callbacks_.on_second_instance) callbacks_.on_second_instance(message.cwd, message.argv);
        });
      });
    } else {
      std::cerr << "corvane: runs without the single instance: " << claim_.error << std::endl;
    }
  }
  // The first start after a crash says where its dump is (once the window stands).
  if (!folder.empty()) last_crash_ = take_crash_note(folder);

  if (!options_.environment) {
    auto program_folder = current_executable_dir();
    if (!program_folder) {
      report(Failure::StartFailed, "", program_folder.error());
      return finish(101);
    }
    loader_ = program_folder.value() / L"WebView2Loader.dll";
    const RuntimeCheck check = check_webview2_runtime(loader_);
    if (!check.found) {
      // The program's own box offers to open the download page; a test's sink records it.
      FailureSink runtime_sink = failures_;
      if (!options_.message_box) runtime_sink.show = show_missing_runtime_box;
      report_missing_runtime(check, runtime_sink);
      return finish(101);
    }
    auto local = known_folder(KnownFolder::LocalAppData);
    if (!local) {
      report(Failure::StartFailed, "", "the local application data folder is not known");
      return finish(101);
    }
    auto data = webview_data_folder(*local);
    if (!data) {
      report(Failure::StartFailed, "", "the web view's data folder cannot be made private: " + data.error());
      return finish(101);
    }
    options_.environment = [loader = loader_, data = data.value()](EnvironmentReady ready) {
      create_environment(loader, data, std::move(ready));
    };
  }
  make_environment();
  const int loop = MainQueue::run_loop();
  int code;
  {
    std::lock_guard lock(exit_mutex_);
    code = exit_code_.value_or(loop);
  }
  // Windows go before the queue they post to.
  for (auto& [label, window] : windows_) {
    if (window->controller) window->controller->Close();
    if (window->window.hwnd != nullptr) {
      window->window.hooks = {};
      DestroyWindow(window->window.hwnd);
    }
  }
  windows_.clear();
  forget_environment();
  return finish(code);
}

void WinDesktop::make_environment() {
  options_.environment([this](HRESULT hr, ICoreWebView2Environment* e) { on_environment(hr, e); });
}

// BrowserProcessExited (ICoreWebView2Environment5) is raised once the browser process and its
// children have ended and released the user data folder: only then may a new environment be
// made on that folder (Microsoft's WebView2 reference, ICoreWebView2Environment5 and "Handling
// process-related events"). An older runtime without the event makes it at once.
void WinDesktop::watch_browser_exit(ICoreWebView2Environment* environment) {
  browser_exited_ = false;
  Com<ICoreWebView2Environment5> environment5;
  if (FAILED(environment->QueryInterface(IID_ICoreWebView2Environment5, reinterpret_cast<void**>(environment5.put()))) ||
      !environment5) {
    return;
  }
  auto* handler = new Callback<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                               ICoreWebView2BrowserProcessExitedEventArgs*>(
      IID_ICoreWebView2BrowserProcessExitedEventHandler,
      [this, environment](ICoreWebView2Environment* sender, ICoreWebView2BrowserProcessExitedEventArgs*) {
        // The exit of an environment given up already is no news.
        if (sender != environment || environment_.p != environment) return S_OK;
        browser_exited_ = true;
        if (waiting_for_exit_) {
          waiting_for_exit_ = false;
          queue_.post([this] {
            forget_environment();
            make_environment();
          });
        }
        return S_OK;
      });
  EventRegistrationToken token{};
  if (SUCCEEDED(environment5->add_BrowserProcessExited(handler, &token))) exit_token_ = token;
  handler->Release();
}

void WinDesktop::forget_environment() {
  if (environment_ && exit_token_) {
    Com<ICoreWebView2Environment5> environment5;
    if (SUCCEEDED(environment_->QueryInterface(IID_ICoreWebView2Environment5, reinterpret_cast<void**>(environment5.put()))) &&
        environment5) {
      environment5->remove_BrowserProcessExited(*exit_token_);
    }
  }
  exit_token_.reset();
  waiting_for_exit_ = false;
  environment_.reset();
}

void WinDesktop::restart_views() {
  if (restarting_) return;
  restarting_ = true;
  for (auto& [label, window] : windows_) {
    if (window->controller) window->controller->Close();
    window->controller.reset();
    window->view.reset();
    window->tokens = {};
    window->document = next_document++;
  }
  // The old browser process must be gone before a new one starts on the same data folder.
  if (exit_token_ && !browser_exited_) {
    waiting_for_exit_ = true;
    return;
  }
  forget_environment();
  make_environment();
}

void WinDesktop::on_environment(HRESULT hr, ICoreWebView2Environment* environment) {
  if (started_) {
    restarting_ = false;
    if (FAILED(hr) || environment == nullptr) {
      const std::string code = hresult_text(FAILED(hr) ? hr : E_POINTER);
      report(Failure::ViewsLost, code, "the web views cannot be made again after the browser process ended (" + code + ")");
      return;
    }
    environment->AddRef();
    environment_.p = environment;
    watch_browser_exit(environment);
    for (auto& [label, window] : windows_) make_view(label);
    return;
  }
  if (FAILED(hr) || environment == nullptr) {
    const std::string code = hresult_text(FAILED(hr) ? hr : E_POINTER);
    report(Failure::EnvironmentFailed, code, "the WebView2 environment cannot be created (" + code + ")");
    quit(101);
    return;
  }
  environment->AddRef();
  environment_.p = environment;
  watch_browser_exit(environment);
  started_ = true;
  if (auto created = create_window_here(app_.main_window); !created) {
    report(Failure::StartFailed, "", "Corvane setup failed: the main window cannot be created: " + created.error());
    quit(101);
    return;
  }
  if (last_crash_) {
    const std::string dump = narrow(last_crash_->wstring());
    last_crash_.reset();
    report(Failure::LastCrash, dump, "the last run crashed; its dump: " + dump);
  }
  if (callbacks_.setup) {
    if (auto status = callbacks_.setup(); !status) {
      report(Failure::StartFailed, "", "Corvane setup failed: " + status.error());
      quit(101);
    }
  }
}

void WinDesktop::quit(int code) {
  {
    std::lock_guard lock(exit_mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  PostQuitMessage(code);
}

void WinDesktop::exit(int code) {
  {
    std::lock_guard lock(exit_mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  run_on_main([this, code] { quit(code); });
}

void WinDesktop::run_on_main(std::function<void()> fn) {
  if (queue_.on_main_thread()) {
    fn();
    return;
  }
  queue_.post(std::move(fn));
}

ViewWindow* WinDesktop::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

HWND WinDesktop::window_handle(const std::string& label) {
  return queue_.call([this, label]() -> HWND {
    ViewWindow* w = find(label);
    return w != nullptr ? w->window.hwnd : nullptr;
  });
}

bool WinDesktop::window_exists(const std::string& label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.count(label) != 0;
}

Status WinDesktop::create_window(const WindowSpec& spec) {
  return queue_.call([this, spec]() -> Status { return create_window_here(spec); });
}

Status WinDesktop::create_window_here(const WindowSpec& spec) {
  if (windows_.count(spec.label) != 0) return fail("a window with the label `" + spec.label + "` already exists");
  if (!environment_) return fail("the web view environment is not ready");
  auto record = std::make_unique<ViewWindow>();
  record->spec = spec;
  record->document = next_document++;
  const std::string label = spec.label;
  WindowHooks& hooks = record->window.hooks;
  hooks.on_close_requested = [this, label] {
    WindowEvent event{label, WindowEventKind::CloseRequested, false};
    if (callbacks_.on_window_event) callbacks_.on_window_event(event);
    return event.prevent_close;
  };
  hooks.on_focused = [this, label] {
    WindowEvent event{label, WindowEventKind::Focused, false};
    if (callbacks_.on_window_event) callbacks_.on_window_event(event);
    // The frame window took the keyboard (Alt+Tab, a reopen): it goes on to the page, as the
    // host must do with ICoreWebView2Controller::MoveFocus on WM_SETFOCUS.
    if (ViewWindow* w = find(label); w != nullptr && w->controller) {
      w->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  };
  // Lists, the IME's candidates and other pop-ups of the page open where the window is now
  // (ICoreWebView2Controller::NotifyParentWindowPositionChanged on WM_MOVE / WM_MOVING).
  hooks.on_moved = [this, label] {
    if (ViewWindow* w = find(label); w != nullptr && w->controller) w->controller->NotifyParentWindowPositionChanged();
  };
  hooks.on_resized = [this, label](const RECT&) {
    ViewWindow* w = find(label);
    if (w != nullptr && w->controller) fit_view(w->controller.p, w->window.hwnd);
  };
  hooks.on_destroyed = [this, label] { window_gone(label); };
  if (auto made = create_app_window(record->window, spec); !made) return made;
  windows_[label] = std::move(record);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(label);
  }
  make_view(label);
  return {};
}

void WinDesktop::window_gone(const std::string& label) {
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(label);
  }
  auto node = windows_.extract(label);
  if (node.empty()) return;
  if (node.mapped()->controller) node.mapped()->controller->Close();
  WindowEvent event{label, WindowEventKind::Destroyed, false};
  if (callbacks_.on_window_event) callbacks_.on_window_event(event);
  // The record holds the hook that runs now: it goes once the hook has returned.
  queue_.post([record = std::shared_ptr<ViewWindow>(std::move(node.mapped()))] {});
}

void WinDesktop::make_view(const std::string& label) {
  ViewWindow* window = find(label);
  if (window == nullptr || !environment_) return;
  create_view(environment_.p, window->window.hwnd,
              [this, label](HRESULT hr, ICoreWebView2Controller* controller, ICoreWebView2* view) {
                ViewWindow* w = find(label);
                if (w == nullptr) return;
                if (FAILED(hr)) {
                  report(Failure::ViewFailed, hresult_text(hr),
                       "the web view of window " + label + " cannot be made (" + hresult_text(hr) + ")");
                  return;
                }
                controller->AddRef();
                w->controller.p = controller;
                view->AddRef();
                w->view.p = view;
                ViewOptions options;
                options.window_label = label;
#ifndef NDEBUG
                options.dev_tools = true;
#endif
                options.zoom_hotkeys = w->spec.zoom_hotkeys;
                options.no_web_fonts = env("CORVANE_NO_WEB_FONTS").value_or("") == "1";
                ViewHooks hooks;
                hooks.serve_asset = app_.serve_asset;
                hooks.on_message = [this, label](const std::string& text, const std::string& source) {
                  on_page_message(label, source, text);
                };
                // Files dropped on the window reach its page with their full paths, as in the GTK
                // build; a window without drops takes none from outside and reports nothing.
                if (w->spec.drag_drop) {
                  hooks.on_drag = [this, label](const DragReport& report, const std::vector<std::string>& paths) {
                    if (ViewWindow* v = find(label)) {
                      run_in_page(*v, event_script(kDragDropEvent, drag_event_payload(report.stage, paths, report.position)));
                    }
                  };
                }
                if (HRESULT dropped = set_external_drop(controller, w->spec.drag_drop); FAILED(dropped) && !w->spec.drag_drop) {
                  std::cerr << "corvane: window " << label << " cannot refuse dropped files (" << hresult_text(dropped) << ")"
                            << std::endl;
                }
                hooks.on_new_document = [this, label] {
                  if (ViewWindow* v = find(label)) v->document = next_document++;
                };
                hooks.open_external = [this](const std::string& url) {
                  // A web address leaves only as the program's rule lets it (the page's own link
                  // command's).
                  if (!app_.browser_address) return;
                  const std::optional<std::string> address = app_.browser_address(url);
                  if (!address) return;
                  if (auto opened = open_url(*address); !opened) {
                    std::cerr << "cannot open " << *address << ": " << opened.error() << std::endl;
                  }
                };
                // Out of the event's handler (which holds the download by its deferral): the
                // save dialog runs a loop of its own.
                hooks.choose_download_path = [this, label](const std::wstring& suggested, DownloadDecision decide) {
                  queue_.post([this, label, suggested, decide = std::move(decide)] {
                    ViewWindow* v = find(label);
                    const std::string name = narrow(fs::path(suggested).filename().wstring());
                    auto target = run_save_dialog(v != nullptr ? v->window.hwnd : nullptr, name.empty() ? "download" : name);
                    decide(target ? std::optional<std::wstring>(widen(*target)) : std::nullopt);
                  });
                };
                // The browser process ended: every view went with it. Out of the failing view's own
                // handler, the views are closed and a new environment makes them again.
                hooks.recreate_view = [this] { queue_.post([this] { restart_views(); }); };
                hooks.page_ended = [this, label] {
                  ViewWindow* v = find(label);
                  if (v == nullptr) return false;
                  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch());
                  const bool notice = page_ended(v->page_ends, now.count() + 1) == AfterPageEnd::ShowNotice;
                  std::cerr << "corvane: the page's web process of window " << label << " failed; "
                            << (notice ? "a second time within a short time: the notice is shown" : "the page is loaded again")
                            << std::endl;
                  return notice;
                };
                if (HRESULT attached = attach_view(environment_.p, view, options, std::move(hooks), w->tokens);
                    FAILED(attached)) {
                  report(Failure::ViewFailed, hresult_text(attached),
                       "the web view of window " + label + " cannot be set up (" + hresult_text(attached) + ")");
                  return;
                }
                navigate_to(view, w->spec.url);
              });
}

// The crash notice asks for a new start, which is handed over here: the page comes back.
void WinDesktop::reload_pages_after_notice() {
  for (auto& [label, window] : windows_) {
    if (!window->view || !reload_after_notice(window->page_ends)) continue;
    std::cerr << "corvane: a second start: window " << label << " loads its page again after the notice" << std::endl;
    navigate_to(window->view.p, window->spec.url);
  }
}

void WinDesktop::run_in_page(ViewWindow& window, const std::string& script) {
  if (window.view) run_script(window.view.p, script);
}

void WinDesktop::on_page_message(const std::string& label, const std::string& source, const std::string& text) {
  ViewWindow* window = find(label);
  if (window == nullptr) return;
  PageCallSource from{label, source, true, kWebOrigin};
  PageCallHost host;
  host.app = &app_;
  host.callbacks = &callbacks_;
  host.emit = [this](const std::string& event, const std::string& payload) { return emit(event, payload); };
  host.open_dialog = [this, label](const OpenDialogOptions& options, Responder respond) {
    // Out of the message handler: the dialog runs a loop of its own.
    queue_.post([this, label, options, respond] {
      ViewWindow* w = find(label);
      respond(dialog_answer(run_open_dialog(w != nullptr ? w->window.hwnd : nullptr, options), options));
    });
  };
  host.ask = [this, label](const std::string& title, const std::string& message, Responder respond) {
    queue_.post([this, label, title, message, respond] {
      ViewWindow* w = find(label);
      respond(Reply::value(win::ask_yes_no(w != nullptr ? w->window.hwnd : nullptr, title, message) ? "true" : "false"));
    });
  };
  host.set_zoom = [this, label](double factor) -> Status {
    ViewWindow* w = find(label);
    if (w == nullptr || !w->controller) return fail("the window has no view");
    const HRESULT hr = win::set_zoom(w->controller.p, factor);
    if (FAILED(hr)) return fail("the zoom cannot be set (" + hresult_text(hr) + ")");
    return {};
  };
  const std::uint64_t document = window->document;
  auto responder_for = [this, label, document](const std::string& id) -> Responder {
    auto pending = std::make_shared<PendingCall>();
    pending->label = label;
    pending->document = document;
    pending->id = id;
    // A responder dropped unanswered rejects its call, as the GTK build's does.
    struct Guard {
      std::shared_ptr<PendingCall> pending;
      std::function<void(const Reply&)> deliver;
      ~Guard() {
        if (!pending->answered.exchange(true)) deliver(Reply::error("the command ended without an answer"));
      }
    };
    auto deliver = [this, pending](const Reply& answer) {
      run_on_main([this, pending, answer] {
        ViewWindow* w = find(pending->label);
        // The window has gone, or shows another document since: nobody waits.
        if (w == nullptr || w->document != pending->document) return;
        run_in_page(*w, answer.ok ? answer_value_script(pending->id, answer.body)
                                  : answer_error_script(pending->id, answer.body));
      });
    };
    std::shared_ptr<Guard> guard(new Guard{pending, deliver});
    return [guard](Reply answer) {
      if (guard->pending->answered.exchange(true)) return;
      guard->deliver(answer);
    };
  };
  handle_page_call(from, text, responder_for, host);
}

Status WinDesktop::window_op(const std::string& label, std::function<void(ViewWindow&)> op) {
  if (!window_exists(label)) return fail("window not found: " + label);
  run_on_main([this, label, op = std::move(op)] {
    if (ViewWindow* w = find(label); w != nullptr && w->window.hwnd != nullptr) op(*w);
  });
  return {};
}

Status WinDesktop::show(const std::string& label) {
  return window_op(label, [](ViewWindow& w) { ShowWindow(w.window.hwnd, SW_SHOW); });
}

Status WinDesktop::hide(const std::string& label) {
  return window_op(label, [](ViewWindow& w) { ShowWindow(w.window.hwnd, SW_HIDE); });
}

Status WinDesktop::unminimize(const std::string& label) {
  return window_op(label, [](ViewWindow& w) {
    if (IsIconic(w.window.hwnd)) ShowWindow(w.window.hwnd, SW_RESTORE);
  });
}

Status WinDesktop::set_focus(const std::string& label) {
  return window_op(label, [](ViewWindow& w) {
    restore_and_focus(w.window.hwnd);
    // Focus already on the frame sends no WM_SETFOCUS: the page is given it here too.
    if (w.controller) w.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  });
}

Status WinDesktop::close(const std::string& label) {
  return window_op(label, [](ViewWindow& w) { SendMessageW(w.window.hwnd, WM_CLOSE, 0, 0); });
}

Status WinDesktop::destroy(const std::string& label) {
  return window_op(label, [](ViewWindow& w) { DestroyWindow(w.window.hwnd); });
}

Result<std::optional<Monitor>> WinDesktop::window_monitor(const std::string& label) {
  return queue_.call([this, label]() -> Result<std::optional<Monitor>> {
    ViewWindow* w = find(label);
    if (w == nullptr || w->window.hwnd == nullptr) return std::optional<Monitor>();
    return monitor_of(w->window.hwnd);
  });
}

Status WinDesktop::set_position(const std::string& label, int x, int y) {
  return window_op(label, [x, y](ViewWindow& w) {
    SetWindowPos(w.window.hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

Status WinDesktop::request_attention(const std::string& label, AttentionKind kind) {
  return window_op(label, [kind](ViewWindow& w) { win::request_attention(w.window.hwnd, kind); });
}

Status WinDesktop::emit(const std::string& event, const std::string& payload_json) {
  // The payload is placed into a script: only well-formed JSON, written out afresh, goes there.
  json payload = parse_json_guarded(payload_json);
  if (payload.is_discarded()) return fail("event payload is not JSON: " + event);
  std::string script = event_script(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
  run_on_main([this, script = std::move(script)] {
    for (auto& [label, window] : windows_) run_in_page(*window, script);
  });
  return {};
}

Status WinDesktop::create_tray(const TraySpec& spec) {
  return queue_.call([this, spec]() -> Status {
    if (tray_) return fail("the tray icon exists already");
    auto tray = std::make_unique<Tray>();
    if (auto made = tray->create(spec); !made) return made;
    tray_ = std::move(tray);
    return {};
  });
}

void WinDesktop::remove_tray() {
  // The tray's end (NIM_DELETE) on the window thread; once the loop has stopped it is gone already.
  try {
    queue_.call([this] { tray_.reset(); });
  } catch (const std::future_error&) {
  }
}

bool WinDesktop::tray_shown() {
  return queue_.call([this] { return tray_ != nullptr && tray_->shown(); });
}

Status WinDesktop::open_url(const std::string& url) {
  // The caller checked the address; it goes to the shell as the one thing to open.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return fail("not a web address: " + url);
  const std::wstring target = widen(url);
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return fail("ShellExecuteW failed (" + std::to_string(result) + ")");
  return {};
}

std::optional<std::vector<std::string>> WinDesktop::open_dialog(const OpenDialogOptions& options) {
  return queue_.call([this, options] {
    ViewWindow* main = find(app_.main_window.label);
    return run_open_dialog(main != nullptr ? main->window.hwnd : nullptr, options);
  });
}

bool WinDesktop::ask_yes_no(const std::string& title, const std::string& message) {
  return queue_.call([this, title, message] {
    ViewWindow* main = find(app_.main_window.label);
    return win::ask_yes_no(main != nullptr ? main->window.hwnd : nullptr, title, message);
  });
}

bool WinDesktop::confirm_warning(const std::string& title, const std::string& text) {
  return queue_.call([this, title, text] {
    ViewWindow* main = find(app_.main_window.label);
    return win::confirm_warning(main != nullptr ? main->window.hwnd : nullptr, title, text);
  });
}

}  // namespace win
}  // namespace corvane::platform
