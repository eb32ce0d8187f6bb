#pragma once
#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/desktop.h"

namespace corvane::platform {

// The desktop of this build (GTK/WebKit on Linux). Defined by the GUI library.
Result<std::unique_ptr<Desktop>> make_desktop();

// The first step of the program's start, before anything else of it runs. Where the desktop's
// engine can end the whole process for a fault of its own helper processes (WebKitGTK, when a
// web process dies as it starts), this process becomes a small parent that runs the program as
// its child and starts it once more, with the crash notice, after a crash; it then answers the
// exit code to end with, the child's own. None: this process goes on as the program (the child,
// a driven run, or a desktop that needs no parent, as WebView2's).
std::optional<int> supervise_program();

}  // namespace corvane::platform
