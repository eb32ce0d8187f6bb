#pragma once
// Command bodies of this subsystem; each becomes live when its catalogue row names it.
#include <functional>

#include "lib/catalogue.h"
#include "lib/common/operation_result.h"

namespace corvane::handlers {

Answer detect_claude_desktop(const Invocation& call);
Answer install_claude_desktop(const Invocation& call);
Answer uninstall_claude_desktop(const Invocation& call);
Answer create_claude_desktop_shortcut(const Invocation& call);
Answer configure_claude_desktop(const Invocation& call);
Answer set_claude_desktop_route(const Invocation& call);
Answer restore_claude_desktop_official(const Invocation& call);
Answer start_local_route(const Invocation& call);
Answer stop_local_route(const Invocation& call);
Answer local_route_status(const Invocation& call);

// The answer of a removal work; a work that ends abnormally is answered with the removal's
// prefix before the failure's text.
Answer uninstall_answer(const std::function<Result<OperationResult>()>& work);

}  // namespace corvane::handlers
