#include "lib/handlers/model_handlers.h"

#include "models/claude_settings.h"
#include "models/model_config.h"
#include "models/model_lists.h"
#include "models/provider_balance.h"
#include "models/skills.h"

namespace corvane::handlers {
using nlohmann::json;

namespace {

Answer answer_operation(const Result<OperationResult>& r) {
  if (!r) return fail(r.error());
  return answer(to_json(r.value()));
}
}  // namespace

Answer read_model_config(const Invocation&) { return answer_json(models::read_model_config_file()); }

Answer save_model_config(const Invocation& call) {
  return answer_operation(models::save_model_config_file(call.args.value("snapshot")));
}

Answer write_claude_config(const Invocation& call) {
  return answer_operation(models::write_claude_settings_file(call.args.value("provider")));
}

Answer read_claude_config(const Invocation&) { return answer_json(models::read_claude_settings()); }

Answer fetch_claude_models(const Invocation& call) {
  return answer(models::fetch_provider_models(call.args.value("provider")));
}

Answer fetch_provider_balance(const Invocation& call) {
  return answer(models::fetch_balance_for_provider(call.args.value("provider")));
}

Answer skills_status(const Invocation&) { return answer_json(models::read_skills_status()); }

Answer import_skills(const Invocation& call) {
  return answer_json(models::import_skills_work(call.args.optional_text("sourcePath")));
}

}  // namespace corvane::handlers
