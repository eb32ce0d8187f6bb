#pragma once
// The platform seam: everything the program needs of a desktop web-view framework.
// Two implementations: platform/linux (GTK 3 + WebKitGTK 4.1 + ayatana-appindicator)
// and platform/headless (no display; records what happens, for tests and corvane-invoke).
// Payloads and arguments cross this seam as JSON text so that no JSON library leaks in.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace corvane::platform {

// One answer to one page call: `ok` with a JSON text, or a failure with the error text.
struct Reply {
  bool ok = true;
  std::string body;  // JSON text when ok; the plain error text otherwise
  static Reply value(std::string json) { return Reply{true, std::move(json)}; }
  static Reply error(std::string text) { return Reply{false, std::move(text)}; }
};

// One-shot: exactly one call per page call; may be called from any thread.
using Responder = std::function<void(Reply)>;

struct CommandCall {
  std::string window_label;  // the calling window
  std::string name;          // command name as the page sent it
  std::string args_json;     // the argument object as JSON text ("{}" when none)
  Responder respond;
};

struct WindowSpec {
  std::string label;
  std::string url;  // relative to the program's own origin, e.g. "index.html?balance-alert=1"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = true;
  std::optional<int> x;  // logical pixels; used when center is false
  std::optional<int> y;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
};

struct Monitor {
  int x = 0;  // physical pixels
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;
};

// How insistently a window asks for the user's attention: critical keeps asking until the
// user turns to it, informational asks once.
enum class AttentionKind { Critical, Informational };

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Moved, Resized, Other };

struct WindowEvent {
  std::string label;
  WindowEventKind kind = WindowEventKind::Other;
  // A handler sets this on CloseRequested to keep the window (it is then not destroyed).
  bool prevent_close = false;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };

struct TrayIconEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> items;
  bool menu_on_left_click = false;
  const std::uint8_t* icon_rgba = nullptr;  // 16 x 16 RGBA, or null for no icon
  int icon_width = 0;
  int icon_height = 0;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

// One square image of a window's icon: RGBA, 4 bytes a pixel, rows top to bottom.
struct IconImage {
  int size = 0;
  const std::uint8_t* rgba = nullptr;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

// What the framework needs of the program to start it.
struct AppDescription {
  std::string identifier;    // single-instance key, e.g. "com.corvane.desktop"
  std::string product_name;  // "Corvane"
  std::string version;       // "1.0.18"
  WindowSpec main_window;
  const std::uint8_t* icon_rgba = nullptr;
  int icon_width = 0;
  int icon_height = 0;
  // The icon at every size the desktop may draw it (task switchers, docks), smallest first;
  // empty: the one image above.
  std::vector<IconImage> icon_group;
  // Serves the program's own origin: path with query, answers body and content type.
  struct Asset {
    std::vector<std::uint8_t> body;
    std::string content_type;
  };
  std::function<std::optional<Asset>(const std::string& path)> serve_asset;
  // Whether a page in `window_label` may use the platform operation `operation`
  // ("event:listen", "dialog:open", "webview:set_zoom", ...).
  std::function<bool(const std::string& window_label, const std::string& operation)> allows;
  // The program's rule for a web address a page leaves the program's origin for (a link to
  // another site, a new window): the address to open in the system browser, or none to open
  // nothing. Unset: no address leaves.
  std::function<std::optional<std::string>(const std::string& address)> browser_address;
};

struct AppCallbacks {
  std::function<void(const std::string& cwd, const std::vector<std::string>& argv)> on_second_instance;
  std::function<Status()> setup;  // an error here ends the start with exit code 101
  std::function<void(WindowEvent&)> on_window_event;
  std::function<bool(CommandCall)> invoke;  // false: not a command (the framework answers not-found)
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Runs the event loop until exit(); answers the process exit code. A second instance
  // hands over and answers 0 without running callbacks.setup.
  virtual int run(const AppDescription& app, AppCallbacks callbacks) = 0;
  virtual void exit(int code) = 0;
  // Runs `fn` on the event-loop thread (at once when already there).
  virtual void run_on_main(std::function<void()> fn) = 0;

  virtual bool window_exists(const std::string& label) = 0;
  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status set_focus(const std::string& label) = 0;
  virtual Status close(const std::string& label) = 0;    // a close request, as the title bar's button
  virtual Status destroy(const std::string& label) = 0;  // gone at once, no close request
  // The monitor the window is on: its full bounds (not the work area) in physical pixels and
  // its scale factor. None when there is no such window or its monitor is not known; an error
  // when the system's query fails.
  virtual Result<std::optional<Monitor>> window_monitor(const std::string& label) = 0;
  // Moves the window's outer top-left corner to (x, y), physical pixels of the whole desktop.
  virtual Status set_position(const std::string& label, int x, int y) = 0;
  // Asks for the user's attention (the taskbar button flashes; on X the urgency hint).
  virtual Status request_attention(const std::string& label, AttentionKind kind) = 0;

  // Sends an event to every web view (payload is JSON text).
  virtual Status emit(const std::string& event, const std::string& payload_json) = 0;

  virtual Status create_tray(const TraySpec& spec) = 0;
  // Whether the tray icon is on show: it was built and a tray host (the desktop's panel) took
  // it in. Without one the user has no tray to come back through or to quit from.
  virtual bool tray_shown() = 0;
  // Takes the tray icon away at once, for a program about to end without its usual clean-up
  // (the hand-over to the update's installer). Where the system drops the icon with the
  // process, there is nothing to do; Windows keeps a dead icon until the mouse passes over it.
  virtual void remove_tray() {}

  // Opens an http(s) address in the system browser (checked by the caller).
  virtual Status open_url(const std::string& url) = 0;

  virtual std::optional<std::vector<std::string>> open_dialog(const OpenDialogOptions& options) = 0;
  virtual bool ask_yes_no(const std::string& title, const std::string& message) = 0;
  // A warning box with OK and Cancel, shown while the calling worker thread waits; true for OK.
  // A desktop without dialogs answers Cancel.
  virtual bool confirm_warning(const std::string& /*title*/, const std::string& /*text*/) { return false; }

  // The program's resource folder (what ships beside the executable). Here and by default the
  // executable's own folder; a failure carries the system's text.
  virtual Result<std::filesystem::path> resource_dir();
};

}  // namespace corvane::platform
