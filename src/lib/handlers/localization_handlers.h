#pragma once
// Command bodies of Claude Desktop's Chinese localisation.
#include "lib/catalogue.h"

namespace corvane::handlers {

Answer detect_claude_desktop_localization(const Invocation& call);
Answer install_claude_desktop_localization(const Invocation& call);
Answer restore_claude_desktop_localization(const Invocation& call);

}  // namespace corvane::handlers
