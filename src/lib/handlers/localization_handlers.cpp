#include "lib/handlers/localization_handlers.h"

#include <exception>

#include "desktop/desktop_localization.h"

namespace corvane::handlers {

namespace {

// The row runs the work as one blocking task; a work that ends abnormally did not complete,
// and its description follows the command's prefix.
template <class Work>
Answer complete_or(const char* prefix, Work work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return fail(std::string(prefix) + e.what());
  } catch (...) {
    return fail(std::string(prefix) + "task panicked");
  }
}

Answer run_localization(const Invocation& call, const char* action) {
  return answer_result(run_desktop_localization(call.app, action),
                       [](const OperationResult& result) { return to_json(result); });
}

}  // namespace

Answer detect_claude_desktop_localization(const Invocation&) {
  return complete_or("检测 Claude Desktop 中文状态失败：", [] { return answer(to_json(detect_desktop_localization())); });
}

Answer install_claude_desktop_localization(const Invocation& call) {
  return complete_or("执行 Claude Desktop 汉化失败：", [&] { return run_localization(call, "install"); });
}

Answer restore_claude_desktop_localization(const Invocation& call) {
  return complete_or("恢复 Claude Desktop 英文界面失败：", [&] { return run_localization(call, "uninstall"); });
}

}  // namespace corvane::handlers
