#include "platform/linux/gtk_desktop.h"

#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>
#include <nlohmann/json.hpp>

#include "base/json_depth.h"
#include "platform/bridge_protocol.h"
#include "platform/desktop_factory.h"
#include "platform/linux/gtk_supervisor.h"
#include "platform/os.h"

namespace corvane::platform {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An address no bus answers on: GLib then reports "no session bus" instead of autolaunching
// a bus through dbus-launch that would outlive the program.
constexpr const char* kNoSessionBus = "unix:path=/dev/null/corvane-no-session-bus";

bool has_value(const char* name) {
  auto v = env(name);
  return v && !v->empty();
}

void avoid_bus_autolaunch() {
  if (has_value("DBUS_SESSION_BUS_ADDRESS")) return;
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    std::error_code ec;
    if (fs::exists(fs::path(*runtime) / "bus", ec)) return;
  }
  set_env("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus);
}

std::string application_id(const std::string& identifier) {
  if (g_application_id_is_valid(identifier.c_str())) return identifier;
  std::string id;
  for (char c : identifier) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
    id += ok ? c : '_';
  }
  if (!g_application_id_is_valid(id.c_str())) id = "com.corvane.desktop";
  return id;
}

std::string current_folder() {
  std::error_code ec;
  auto p = fs::current_path(ec);
  return ec ? std::string("/") : p.string();
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  WindowEvent event{window->label, WindowEventKind::CloseRequested, false};
  if (const auto& handler = window->owner->callbacks().on_window_event) handler(event);
  // A driven run tells its test why a window went away.
  if (window->owner->automation())
    std::cerr << "corvane: close of window " << window->label << (event.prevent_close ? " refused" : " accepted") << std::endl;
  return event.prevent_close ? TRUE : FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  WindowEvent event{window->label, WindowEventKind::Focused, false};
  if (const auto& handler = window->owner->callbacks().on_window_event) handler(event);
  return FALSE;
}

}  // namespace

struct GtkDesktopSignals {
  static void drain(GtkDesktop* desktop) { desktop->drain_queue(); }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<GtkAppWindow*>(data);
    GtkDesktop* owner = window->owner;
    const std::string label = window->label;
    if (window->drag.leave_source != 0) g_source_remove(window->drag.leave_source);
    if (window->view != nullptr) {
      g_signal_handlers_disconnect_by_data(window->view, window);
      g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window->view), window);
    }
    {
      std::lock_guard lock(owner->labels_mutex_);
      owner->labels_.erase(label);
    }
    auto node = owner->windows_.extract(label);  // freed at the end of this handler
    WindowEvent event{label, WindowEventKind::Destroyed, false};
    if (const auto& handler = owner->callbacks_.on_window_event) handler(event);
  }

  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* self = static_cast<GtkDesktop*>(data);
    if (g_application_command_line_get_is_remote(command_line)) {
      HandOver message;
      const gchar* cwd = g_application_command_line_get_cwd(command_line);
      message.cwd = cwd != nullptr ? cwd : "";
      int argc = 0;
      gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
      for (int i = 0; i < argc; ++i) message.argv.emplace_back(argv[i]);
      g_strfreev(argv);
      self->handle_second_instance(message);
      return 0;
    }
    if (!self->started_) self->start_primary();
    return 0;
  }

  static gboolean on_instance_socket(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<GtkDesktop*>(data);
    while (auto message = accept_hand_over(fd)) self->handle_second_instance(*message);
    return G_SOURCE_CONTINUE;
  }
};

Result<std::unique_ptr<Desktop>> make_desktop() {
  if (has_value("WAYLAND_DISPLAY") && has_value("DISPLAY") && !has_value("GDK_BACKEND")) {
    set_env("GDK_BACKEND", "x11");
  }
  avoid_bus_autolaunch();
  if (!gtk_init_check(nullptr, nullptr)) {
    auto display = env("DISPLAY");
    return fail("cannot open display: " + display.value_or(""));
  }
  return std::unique_ptr<Desktop>(new GtkDesktop());
}

GtkDesktop::GtkDesktop() : main_thread_(std::this_thread::get_id()) {}

GtkDesktop::~GtkDesktop() {
  release_instance(instance_claim_, instance_endpoint_);
  if (gtk_app_ != nullptr) g_object_unref(gtk_app_);
}

int GtkDesktop::run(const AppDescription& app, AppCallbacks callbacks) {
  install_crash_report();
  app_ = app;
  callbacks_ = std::move(callbacks);
  main_thread_ = std::this_thread::get_id();
  automation_ = env(kAutomationVariable).value_or("") == "1";
  start_with_notice_ = started_again_after_crash();
  const std::string product = app_.product_name.empty() ? std::string("Corvane") : app_.product_name;
  g_set_application_name(product.c_str());

  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                              (automation_ ? G_APPLICATION_NON_UNIQUE : 0));
  gtk_app_ = gtk_application_new(application_id(app_.identifier).c_str(), flags);
  g_signal_connect(gtk_app_, "command-line", G_CALLBACK(GtkDesktopSignals::on_command_line), this);

  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app_), nullptr, &error)) {
    std::cerr << "error while running " << product << ": " << (error != nullptr ? error->message : "unknown error")
              << std::endl;
    g_clear_error(&error);
    return 101;
  }

  const std::vector<std::string> args = own_command_line();
  const bool remote = g_application_get_is_remote(G_APPLICATION(gtk_app_));
  if (!automation_ && !remote && g_application_get_dbus_connection(G_APPLICATION(gtk_app_)) == nullptr) {
    // No session bus: every start would be its own primary. Use the lock-file instance.
    if (auto dir = instance_folder()) {
      instance_endpoint_ = instance_endpoint(*dir, app_.identifier);
      instance_claim_ = claim_instance(instance_endpoint_, HandOver{current_folder(), args});
      if (instance_claim_.kind == InstanceClaim::Kind::HandedOver) return 0;
      if (instance_claim_.listen_fd >= 0) {
        instance_watch_ = g_unix_fd_add(instance_claim_.listen_fd, G_IO_IN, GtkDesktopSignals::on_instance_socket, this);
      }
    }
  }

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int status = g_application_run(G_APPLICATION(gtk_app_), static_cast<int>(args.size()), argv.data());
  if (!started_) return status;  // handed over to the running instance

  int code;
  {
    std::lock_guard lock(exit_mutex_);
    code = exit_code_.value_or(status);
  }
  // The process ends here: background threads and running command bodies end with it.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(code);
}

void GtkDesktop::start_primary() {
  started_ = true;
  g_application_hold(G_APPLICATION(gtk_app_));
  const std::string product = app_.product_name.empty() ? std::string("Corvane") : app_.product_name;
  init_web_context();
  if (auto created = create_window_here(app_.main_window); !created) {
    std::cerr << product << " setup failed: the main window cannot be created: " << created.error() << std::endl;
    quit(101);
    return;
  }
  if (callbacks_.setup) {
    if (auto status = callbacks_.setup(); !status) {
      std::cerr << product << " setup failed: " << status.error() << std::endl;
      quit(101);
      return;
    }
  }
}

void GtkDesktop::handle_second_instance(const HandOver& message) {
  // The crash notice asks for a new start: the page comes back.
  for (auto& [label, window] : windows_) {
    if (window->view == nullptr || !reload_after_notice(window->page_ends)) continue;
    std::cerr << "corvane: a second start: window " << label << " loads its page again after the notice" << std::endl;
    webkit_web_view_load_uri(window->view, window->page_uri.c_str());
  }
  if (callbacks_.on_second_instance) callbacks_.on_second_instance(message.cwd, message.argv);
}

void GtkDesktop::quit(int code) {
  {
    std::lock_guard lock(exit_mutex_);
    if (!exit_code_) exit_code_ = code;
    code = *exit_code_;
  }
  if (quitting_) return;
  if (automation_) std::cerr << "corvane: quit with code " << code << std::endl;
  // A dialog's own loop would keep the program up, its window shown, until someone answers it.
  quitting_ = true;
  const auto running = std::exchange(running_dialogs_, {});
  for (const auto& [id, end] : running) end();
  if (gtk_app_ != nullptr) g_application_quit(G_APPLICATION(gtk_app_));
}

void GtkDesktop::exit(int code) {
  {
    std::lock_guard lock(exit_mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  run_on_main([this, code] { quit(code); });
}

namespace {

gboolean drain_source(gpointer self);

}  // namespace

void GtkDesktop::post(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    if (!drain_scheduled_) {
      drain_scheduled_ = true;
      schedule = true;
    }
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain_source, this, nullptr);
}

// One queued function per turn of the loop. The rest has a source of its own before the
// function runs: a function that runs a loop of its own (a dialog held open) must not hold up
// what was queued after it (answers, events), which that loop then runs.
void GtkDesktop::drain_queue() {
  std::function<void()> fn;
  {
    std::lock_guard lock(queue_mutex_);
    if (queue_.empty()) {
      drain_scheduled_ = false;
      return;
    }
    fn = std::move(queue_.front());
    queue_.pop_front();
    if (queue_.empty()) {
      drain_scheduled_ = false;
    } else {
      g_idle_add_full(G_PRIORITY_DEFAULT, drain_source, this, nullptr);
    }
  }
  fn();
}

namespace {

gboolean drain_source(gpointer self) {
  GtkDesktopSignals::drain(static_cast<GtkDesktop*>(self));
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkDesktop::run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  post(std::move(fn));
}

GtkAppWindow* GtkDesktop::find_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

GtkAppWindow* GtkDesktop::find_window(WebKitWebView* view) {
  for (auto& [label, window] : windows_) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

std::vector<GtkAppWindow*> GtkDesktop::all_windows() {
  std::vector<GtkAppWindow*> out;
  for (auto& [label, window] : windows_) out.push_back(window.get());
  return out;
}

bool GtkDesktop::window_exists(const std::string& label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.count(label) != 0;
}

Status GtkDesktop::create_window(const WindowSpec& spec) {
  return call_on_main([this, spec]() -> Status { return create_window_here(spec); });
}

Status GtkDesktop::create_window_here(const WindowSpec& spec) {
  if (windows_.count(spec.label) != 0) return fail("a window with the label `" + spec.label + "` already exists");
  auto record = std::make_unique<GtkAppWindow>();
  record->label = spec.label;
  record->owner = this;
  record->drag_drop = spec.drag_drop;

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.resizable) {
    gtk_window_set_resizable(window, TRUE);
  } else {
    // GTK gives a window that cannot be resized its content's natural size (a web view asks for
    // 200 × 200); the same minimum and maximum keep it at exactly the size asked for.
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = spec.width;
    fixed.min_height = fixed.max_height = spec.height;
    gtk_window_set_geometry_hints(window, nullptr, &fixed,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  if (!spec.focus) gtk_window_set_focus_on_map(window, FALSE);
  if (spec.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (spec.x && spec.y) {
    gtk_window_move(window, *spec.x, *spec.y);
  }
  if (!app_.icon_group.empty()) {
    // Every size at once: the desktop picks the one it draws (_NET_WM_ICON carries them all).
    GList* icons = nullptr;
    for (const IconImage& image : app_.icon_group) {
      if (image.rgba == nullptr || image.size <= 0) continue;
      icons = g_list_append(icons, gdk_pixbuf_new_from_data(image.rgba, GDK_COLORSPACE_RGB, TRUE, 8, image.size,
                                                            image.size, image.size * 4, nullptr, nullptr));
    }
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
  } else if (app_.icon_rgba != nullptr && app_.icon_width > 0 && app_.icon_height > 0) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(app_.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, app_.icon_width,
                                               app_.icon_height, app_.icon_width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  gtk_application_add_window(gtk_app_, window);

  record->window = window;
  record->view = make_web_view(*record, spec);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record->view));
  GtkAppWindow* raw = record.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(GtkDesktopSignals::on_destroy), raw);
  windows_[spec.label] = std::move(record);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(spec.label);
  }

  std::string path = spec.url;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  raw->page_uri = std::string(kOrigin) + "/" + path;
  if (start_with_notice_ && spec.label == app_.main_window.label) {
    // The program ended by a crash and was started again: the notice, as after a page's second
    // end, rather than a page whose start may end the program once more. A second start of
    // the program loads the page (handle_second_instance).
    start_with_notice_ = false;
    raw->page_ends = PageEnds{g_get_monotonic_time(), true};
    std::cerr << "corvane: started again after a crash: window " << spec.label << " shows the notice" << std::endl;
    webkit_web_view_load_html(raw->view, kCrashNoticeHtml, "about:blank");
  } else {
    webkit_web_view_load_uri(raw->view, raw->page_uri.c_str());
  }
  gtk_widget_show(GTK_WIDGET(raw->view));
  if (spec.visible) {
    gtk_widget_show(GTK_WIDGET(window));
    if (spec.focus) gtk_window_present(window);
  }
  return {};
}

Status GtkDesktop::window_op(const std::string& label, void (*op)(GtkAppWindow&)) {
  if (!window_exists(label)) return fail("window not found: " + label);
  run_on_main([this, label, op] {
    if (GtkAppWindow* window = find_window(label)) op(*window);
  });
  return {};
}

Status GtkDesktop::show(const std::string& label) {
  return window_op(label, [](GtkAppWindow& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
}

Status GtkDesktop::hide(const std::string& label) {
  return window_op(label, [](GtkAppWindow& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
}

Status GtkDesktop::unminimize(const std::string& label) {
  return window_op(label, [](GtkAppWindow& w) { gtk_window_deiconify(w.window); });
}

Status GtkDesktop::set_focus(const std::string& label) {
  return window_op(label, [](GtkAppWindow& w) { gtk_window_present_with_time(w.window, GDK_CURRENT_TIME); });
}

Status GtkDesktop::close(const std::string& label) {
  return window_op(label, [](GtkAppWindow& w) { gtk_window_close(w.window); });
}

Status GtkDesktop::destroy(const std::string& label) {
  return window_op(label, [](GtkAppWindow& w) { gtk_widget_destroy(GTK_WIDGET(w.window)); });
}

Result<std::optional<Monitor>> GtkDesktop::window_monitor(const std::string& label) {
  return call_on_main([this, label]() -> Result<std::optional<Monitor>> {
    GtkAppWindow* window = find_window(label);
    if (window == nullptr) return std::optional<Monitor>();
    // A window that was never shown has no place on any monitor yet.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
    if (surface == nullptr) return std::optional<Monitor>();
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
    if (monitor == nullptr) return std::optional<Monitor>();
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);  // in GDK's units: physical pixels / scale
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return std::optional<Monitor>(
        Monitor{area.x * scale, area.y * scale, area.width * scale, area.height * scale, double(scale)});
  });
}

Status GtkDesktop::set_position(const std::string& label, int x, int y) {
  if (!window_exists(label)) return fail("window not found: " + label);
  run_on_main([this, label, x, y] {
    GtkAppWindow* window = find_window(label);
    if (window == nullptr) return;
    // GTK places windows in its own units; the physical pixel falls inside that unit.
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->window)));
    const auto logical = [scale](int v) { return static_cast<int>(std::floor(double(v) / scale)); };
    gtk_window_move(window->window, logical(x), logical(y));
  });
  return {};
}

Status GtkDesktop::request_attention(const std::string& label, AttentionKind) {
  // X has one form of the request for both kinds: the urgency hint, kept until the window goes.
  return window_op(label, [](GtkAppWindow& w) { gtk_window_set_urgency_hint(w.window, TRUE); });
}

void GtkDesktop::send_event_to(GtkAppWindow& window, const std::string& event, const std::string& payload_json) {
  evaluate_in_page(window, event_script(event, payload_json));
}

void GtkDesktop::evaluate_in_page(GtkAppWindow& window, const std::string& script) {
  // No callback: no script value of the page's ever reaches the program.
  webkit_web_view_evaluate_javascript(window.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

Status GtkDesktop::emit(const std::string& event, const std::string& payload_json) {
  // The payload is placed into a script: only well-formed JSON, written out afresh, goes there.
  json payload = parse_json_guarded(payload_json);
  if (payload.is_discarded()) return fail("event payload is not JSON: " + event);
  std::string clean = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  run_on_main([this, event, clean = std::move(clean)] {
    for (GtkAppWindow* window : all_windows()) send_event_to(*window, event, clean);
  });
  return {};
}

Status GtkDesktop::open_url(const std::string& url) {
  // The caller checked the address; it is still handed over as one argument, never to a shell.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return fail("not a web address: " + url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "xdg-open failed";
    g_clear_error(&error);
    return fail(text);
  }
  return {};
}

std::optional<std::vector<std::string>> GtkDesktop::open_dialog(const OpenDialogOptions& options) {
  return call_on_main([this, options] {
    GtkAppWindow* main = find_window(app_.main_window.label);
    return run_open_dialog(main != nullptr ? main->window : nullptr, options);
  });
}

bool GtkDesktop::ask_yes_no(const std::string& title, const std::string& message) {
  return call_on_main([this, title, message] {
    GtkAppWindow* main = find_window(app_.main_window.label);
    return run_ask_dialog(main != nullptr ? main->window : nullptr, title, message);
  });
}

bool GtkDesktop::confirm_warning(const std::string& title, const std::string& text) {
  return call_on_main([this, title, text] {
    GtkAppWindow* main = find_window(app_.main_window.label);
    return run_warning_dialog(main != nullptr ? main->window : nullptr, title, text);
  });
}

}  // namespace corvane::platform
