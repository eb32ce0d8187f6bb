#pragma once
// Command bodies of this subsystem; each becomes live when its catalogue row names it.
#include "lib/catalogue.h"

namespace corvane::handlers {

Answer detect_claude_desktop(const Invocation& call);
Answer configure_claude_desktop(const Invocation& call);
Answer set_claude_desktop_route(const Invocation& call);
Answer restore_claude_desktop_official(const Invocation& call);
Answer start_local_route(const Invocation& call);
Answer stop_local_route(const Invocation& call);
Answer local_route_status(const Invocation& call);

}  // namespace corvane::handlers
