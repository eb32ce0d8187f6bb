#pragma once
// Command bodies of the VS Code preparation: the Claude Code extension's setup and removal.
#include "lib/catalogue.h"

namespace corvane::handlers {

Answer install_claude_vscode_extension(const Invocation& call);
Answer uninstall_claude_vscode_extension(const Invocation& call);

}  // namespace corvane::handlers
