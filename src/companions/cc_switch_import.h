#pragma once
// CC Switch's provider import link ("ccswitch://v1/import?…"): reading its form-encoded values,
// writing the provider into CC Switch through the fixed import script (as the current one of
// Claude Code and Claude Desktop), and the command that stops CC Switch around the import,
// starts it again and reports its local route.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane::companions {

// The value of the first pair whose name is exactly `key` in a form-encoded query ("+" is a
// space, percent escapes decoded, bad UTF-8 replaced); "" when absent.
std::string form_value(std::string_view query, std::string_view key);

// "gemini", "openai_responses", "openai_chat", else "anthropic".
std::string normalise_api_format(std::string_view value);

struct ImportLink {
  std::string name, endpoint, api_key, model;
  std::string sonnet_model, opus_model, haiku_model, fable_model;
  std::string api_format;  // normalised
};
// The link's values with the tier defaults applied.
ImportLink read_import_link(std::string_view query);

// The payload handed to the import script (keys sorted at every level).
nlohmann::json import_payload(const ImportLink& link, const std::string& db_path, const std::string& settings_path);

// Makes the link's provider current in CC Switch; the script's answer or a failure text.
Result<nlohmann::json> import_cc_switch_provider(std::string_view query);

// The whole command: validate, stop CC Switch, import, start it again, read its state.
Result<nlohmann::json> open_cc_switch_import(const std::string& url);

}  // namespace corvane::companions
