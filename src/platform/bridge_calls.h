#pragma once
// What a desktop does with one page call, whatever its web engine: the frame rule (only the
// top frame of a document of the program's own origin reaches the program), the `plugin:`
// platform operations (events, dialogs, zoom, the app's name) and the hand-over of every other
// call to the program's commands. The engine's window supplies the call's text, where it came
// from, how its answer reaches that document, and the operations only it can run.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/desktop.h"

namespace corvane::platform {

// Whether `uri` is `origin` ("corvane://localhost", "https://corvane.localhost") or lies
// under it: the origin (scheme and host in any case) followed by nothing, '/', '?' or '#'.
bool is_origin_uri(std::string_view uri, std::string_view origin);

// The frame rule of both desktops: a call counts only from the top frame of a document of
// the program's own origin.
bool accepts_page_call(std::string_view document_uri, bool top_frame, std::string_view origin);

// "plugin:dialog|open" -> "dialog:open", "plugin:webview|set_webview_zoom" -> "webview:set_zoom";
// none for a name that is not a platform operation.
std::optional<std::string> plugin_operation(const std::string& cmd);

// The picker's options as the page's dialog call gives them (`{options: {...}}` or the
// options themselves); missing or mistyped fields keep their defaults.
OpenDialogOptions dialog_options(std::string_view args_json);

// The answer to the page's dialog call: null when nothing was chosen, the list of paths when
// `options.multiple`, else the one path.
Reply dialog_answer(const std::optional<std::vector<std::string>>& chosen, const OpenDialogOptions& options);

// The page's zoom as a set_zoom call gives it: a number above 0 and at most 10.
std::optional<double> zoom_value(std::string_view args_json);

// Where one call came from.
struct PageCallSource {
  std::string window_label;
  std::string document_uri;  // the calling document's address
  bool top_frame = true;
  std::string origin;  // the program's own origin in this engine
};

// What the engine's window runs for the shared handling. Dialogs run a loop of their own, so
// they are started out of the engine's message handler and answer through `respond` later.
struct PageCallHost {
  const AppDescription* app = nullptr;
  const AppCallbacks* callbacks = nullptr;
  std::function<Status(const std::string& event, const std::string& payload_json)> emit;
  std::function<void(const OpenDialogOptions& options, Responder respond)> open_dialog;
  std::function<void(const std::string& title, const std::string& message, Responder respond)> ask;
  std::function<Status(double factor)> set_zoom;
};

// Handles the call the page posted as text (`{id, cmd, args}`): malformed calls with a usable
// id, calls from anywhere but the top frame of the own origin and operations the window's
// grant does not allow are refused through the call's responder (made by `responder_for` from
// the call's id); a message without a usable id is dropped.
void handle_page_call(const PageCallSource& source, std::string_view text,
                      const std::function<Responder(const std::string& id_json)>& responder_for,
                      const PageCallHost& host);

}  // namespace corvane::platform
