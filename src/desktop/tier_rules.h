#pragma once
// Provider and model tier rules: how a provider's tier models become the models Claude
// Desktop sees, how a requested name maps back, and the local gateway token. Pure rules
// over the provider record (a JSON object); no state, no input or output.
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane {

struct Tier {
  std::string_view name;   // sonnet, opus, fable, haiku
  std::string_view field;  // provider field
  std::string_view alias;  // default Claude model id
};

// In the order every rule walks them.
const std::array<Tier, 4>& model_tiers();

// A string member, or empty text when missing or not a string.
std::string text_field(const nlohmann::json& provider, std::string_view key);
// The first of the keys whose value is a string, unchanged; empty when none.
std::string first_text_field(const nlohmann::json& object, std::initializer_list<std::string_view> keys);

std::string provider_credential(const nlohmann::json& provider);
bool is_claude_model_name(std::string_view name);
std::string tier_model(const nlohmann::json& provider, std::string_view tier);
std::string model_for_requested_name(const nlohmann::json& provider, std::string_view requested);
bool needs_model_alias_route(const nlohmann::json& provider);
bool is_deepseek_anthropic_endpoint(const nlohmann::json& provider);
// Model-list entries for Claude Desktop; route_mode true when it talks to the local gateway.
Result<nlohmann::json> desktop_inference_models(const nlohmann::json& provider, bool route_mode);
Status validate_gateway_base_url(const nlohmann::json& provider);
// "corvane-" and 64 lower-case hexadecimal digits.
std::string local_gateway_token(const nlohmann::json& provider);

// Byte equality that takes the same time wherever the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace corvane
