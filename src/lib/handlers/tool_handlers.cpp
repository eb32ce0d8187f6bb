#include "lib/handlers/tool_handlers.h"

#include <system_error>

#include "lib/install_root.h"
#include "tools/install_dispatch.h"
#include "tools/npm_updates.h"
#include "tools/self_update.h"
#include "tools/software_releases.h"
#include "tools/tool_detection.h"
#include "tools/tool_removal.h"

namespace corvane::handlers {
using nlohmann::ordered_json;

Answer detect_all(const Invocation&) {
  ordered_json list = ordered_json::array();
  for (const auto& status : tools::detect_all_tools()) list.push_back(to_json(status));
  return answer(list);
}

// The root is read once, before any test; the refusals come before any work.
Answer install_tool(const Invocation& call) {
  const std::string& id = call.args.text("id");
  const std::optional<std::string>& wanted = call.args.optional_text("expectedVersion");
  const std::filesystem::path root = state_install_root(*call.app.state);
  // The tools of a saved root go onto the user's Path: one another account could change gets none.
  std::error_code ec;
  if (!root.empty() && std::filesystem::exists(root, ec)) {
    if (auto safe = check_tool_root(root); !safe) return fail(safe.error());
  }
  if (id == "claude") {
    auto updated = tools::update_claude_code_npm(root, wanted);
    if (!updated) return fail(updated.error());
    return answer(to_json(updated.value()));
  }
  if (id == "codex" && wanted) return fail("Codex 暂不提供更新功能");
  if (root.empty()) return fail("请先选择安装路径");
  return answer(to_json(tools::install_tool_by_id(call.app, id, wanted, root)));
}

Answer uninstall_tool(const Invocation& call) {
  return answer(to_json(tools::uninstall_tool_by_id(call.args.text("id"))));
}

Answer get_claude_npm_update(const Invocation&) { return answer_json(tools::read_claude_npm_update()); }

Answer get_software_releases(const Invocation&) {
  auto listed = tools::list_software_releases();
  if (!listed) return fail(listed.error());
  return answer(listed.value());
}

Answer check_update(const Invocation& call) {
  auto checked = tools::check_self_update(tools::running_version(call.app));
  if (!checked) return fail(checked.error());
  return answer(checked.value());
}

Answer download_update(const Invocation& call) {
  auto done = tools::download_self_update(call.args.value("manifest"), call.app);
  if (!done) return fail(done.error());
  return answer(done.value());
}

}  // namespace corvane::handlers
