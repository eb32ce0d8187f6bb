#pragma once
// Provider and model tier rules: how a provider's tier models become the models Claude
// Desktop sees, how a requested name maps back, and the local gateway token. Pure rules
// over the provider record; no state, no input or output.
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"
#include "models/provider.h"

namespace corvane {

struct Tier {
  std::string_view name;   // sonnet, opus, fable, haiku
  std::string_view field;  // provider field
  std::string_view alias;  // default Claude model id
};

// In the order every rule walks them.
const std::array<Tier, 4>& model_tiers();

bool is_claude_model_name(std::string_view name);
std::string tier_model(const Provider& provider, std::string_view tier);
std::string model_for_requested_name(const Provider& provider, std::string_view requested);
bool needs_model_alias_route(const Provider& provider);
bool is_deepseek_anthropic_endpoint(const Provider& provider);
// Model-list entries for Claude Desktop; route_mode true when it talks to the local gateway.
Result<nlohmann::json> desktop_inference_models(const Provider& provider, bool route_mode);
Status validate_gateway_base_url(const Provider& provider);
// "corvane-" and 64 lower-case hexadecimal digits.
std::string local_gateway_token(const Provider& provider);

// Byte equality that takes the same time wherever the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace corvane
