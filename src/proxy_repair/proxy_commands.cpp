#include "proxy_repair/proxy_commands.h"

#include "proxy_repair/proxy_residue.h"

namespace corvane::proxy_repair {
namespace {
Answer json_answer(const Result<nlohmann::json>& r) {
  if (!r) return fail(r.error());
  return answer(r.value());
}
}  // namespace

Answer inspect_proxy_residue(const Invocation&) { return json_answer(inspect_proxy_items()); }

Answer clean_proxy_residue(const Invocation& call) {
  return json_answer(clean_proxy_items(call.args.text("scanId"), call.args.texts("itemIds")));
}

Answer restore_proxy_residue(const Invocation& call) { return json_answer(restore_proxy_backup(call.args.text("backupId"))); }

}  // namespace corvane::proxy_repair
