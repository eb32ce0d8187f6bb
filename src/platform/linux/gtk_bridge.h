#pragma once
// The page's transport: window.webkit.messageHandlers.corvane.postMessage({id, cmd, args})
// sends a call as text; its answer comes back as a script for the page transport's resolver.
// It exists only in the main frame of the program's own pages (the handler itself lives in a
// script world of the bridge's own, reached through that frame's document), so frames of any kind never reach a command. Program commands are accepted from pages of the
// program's own origin in any window; `plugin:` operations only as the window's grant allows.
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/bridge_calls.h"
#include "platform/linux/gtk_desktop.h"

namespace corvane::platform {

// Runs one call the page posted as text (`{id, cmd, args}`); its answer goes to the document
// that made it, or nowhere once that document has gone.
void handle_page_call(GtkDesktop& desktop, GtkAppWindow& window, const std::string& text);

// The window shows a new document (a load committed, the web process ended): answers to the
// calls of the one before are dropped.
void mark_new_document(GtkAppWindow& window);

// Whether `uri` belongs to the program's own origin.
bool is_own_origin(const std::string& uri);

void install_bridge(GtkDesktop& desktop, GtkAppWindow& window, WebKitUserContentManager* content);

}  // namespace corvane::platform
