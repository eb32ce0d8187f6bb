#include "lib/handlers/tool_handlers.h"

#include "tools/self_update.h"
#include "tools/software_releases.h"
#include "tools/tool_detection.h"

namespace corvane::handlers {
using nlohmann::ordered_json;

Answer detect_all(const Invocation&) {
  ordered_json list = ordered_json::array();
  for (const auto& status : tools::detect_all_tools()) list.push_back(to_json(status));
  return answer(list);
}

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
