#pragma once
// Command bodies of the model configuration, Claude Code's settings, provider model lists,
// balances and skills.
#include "lib/catalogue.h"

namespace corvane::handlers {

Answer read_model_config(const Invocation& call);
Answer save_model_config(const Invocation& call);
Answer write_claude_config(const Invocation& call);
Answer read_claude_config(const Invocation& call);
Answer fetch_claude_models(const Invocation& call);
Answer fetch_provider_balance(const Invocation& call);
Answer skills_status(const Invocation& call);
Answer import_skills(const Invocation& call);

}  // namespace corvane::handlers
