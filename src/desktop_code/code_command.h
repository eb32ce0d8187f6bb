#pragma once
// The command body of prepare_claude_desktop_code (a blocking row of the catalogue).
#include "lib/catalogue.h"

namespace corvane::handlers {

Answer prepare_claude_desktop_code(const Invocation& call);

}  // namespace corvane::handlers
