#include "lib/handlers/vscode_handlers.h"

#include "tools/vscode/vscode_setup.h"

namespace corvane::handlers {

Answer install_claude_vscode_extension(const Invocation& call) {
  const AppHandle app = call.app;
  return answer_result(tools::vscode::install_vscode_extension_flow(app),
                       [](const OperationResult& r) { return to_json(r); });
}

Answer uninstall_claude_vscode_extension(const Invocation& call) {
  const AppHandle app = call.app;
  return answer_result(tools::vscode::uninstall_vscode_extension_flow(app),
                       [](const OperationResult& r) { return to_json(r); });
}

}  // namespace corvane::handlers
