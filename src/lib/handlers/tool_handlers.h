#pragma once
// Command bodies of this subsystem; each becomes live when its catalogue row names it.
#include "lib/catalogue.h"

namespace corvane::handlers {

Answer detect_all(const Invocation& call);
Answer install_tool(const Invocation& call);
Answer uninstall_tool(const Invocation& call);
Answer get_software_releases(const Invocation& call);
Answer get_claude_npm_update(const Invocation& call);
Answer check_update(const Invocation& call);
Answer download_update(const Invocation& call);

}  // namespace corvane::handlers
