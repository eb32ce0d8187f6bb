#pragma once
// The page's transport: window.webkit.messageHandlers.corvane.postMessage({cmd, args})
// answers a Promise. It exists only in the main frame of the program's own pages (the handler
// itself lives in a script world of the bridge's own, reached through that frame's document),
// so frames of any kind never reach a command. Program commands are accepted from pages of the
// program's own origin in any window; `plugin:` operations only as the window's grant allows.
#include <optional>
#include <string>

#include "lib/common/result.h"
#include "platform/linux/gtk_desktop.h"

namespace corvane::platform {

struct PageMessage {
  std::string cmd;
  std::string args_json;  // the argument object ("{}" when absent or null)
};

// Reads {cmd: string, args?: object} as the page sends it.
Result<PageMessage> parse_page_message(const std::string& json_text);

// "plugin:dialog|open" -> "dialog:open", "plugin:webview|set_webview_zoom" -> "webview:set_zoom";
// none for a name that is not a platform operation.
std::optional<std::string> plugin_operation(const std::string& cmd);

// Whether `uri` belongs to the program's own origin.
bool is_own_origin(const std::string& uri);

void install_bridge(GtkDesktop& desktop, GtkAppWindow& window, WebKitUserContentManager* content);

}  // namespace corvane::platform
