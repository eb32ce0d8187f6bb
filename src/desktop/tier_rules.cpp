#include "desktop/tier_rules.h"

#include "lib/common/web_url.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/crypto.h"

namespace corvane {
using nlohmann::json;

namespace {

// Identity of the program's local provider, mixed into every local token (24 bytes).
constexpr std::string_view kTokenPrefix = "corvane.local.provider.1";
static_assert(kTokenPrefix.size() == 24);

constexpr std::array<Tier, 4> kTiers = {{
    {"sonnet", "defaultSonnet", "claude-sonnet-4-6"},
    {"opus", "defaultOpus", "claude-opus-4-6"},
    {"fable", "defaultFable", "claude-fable-5"},
    {"haiku", "defaultHaiku", "claude-haiku-4-5"},
}};

constexpr const char* kDirectNeedsClaudeNames =
    "Claude Desktop 直连要求 Claude 模型名；非 Claude 模型需要网关支持服务器端 Claude 别名映射。DeepSeek "
    "官方 Anthropic 接口可直接使用。";

}  // namespace

const std::array<Tier, 4>& model_tiers() { return kTiers; }

bool is_claude_model_name(std::string_view name) {
  std::string n = ascii_lower(trim(name));
  return n.starts_with("claude-") || n.starts_with("anthropic/claude-");
}

std::string tier_model(const Provider& provider, std::string_view tier) {
  std::string_view field = "defaultSonnet";
  if (tier == "opus") field = "defaultOpus";
  else if (tier == "haiku") field = "defaultHaiku";
  else if (tier == "fable") field = "defaultFable";
  std::string value = trim(text_or_empty(provider.text_field(field)));
  if (!value.empty()) return value;
  return trim(text_or_empty(provider.model));
}

std::string model_for_requested_name(const Provider& provider, std::string_view requested) {
  std::string name = ascii_lower(requested);
  std::string_view tier = "sonnet";
  if (name.find("haiku") != std::string::npos) tier = "haiku";
  else if (name.find("fable") != std::string::npos) tier = "fable";
  else if (name.find("opus") != std::string::npos) tier = "opus";
  return tier_model(provider, tier);
}

bool needs_model_alias_route(const Provider& provider) {
  if (is_deepseek_anthropic_endpoint(provider)) return false;
  for (const auto& tier : kTiers) {
    std::string model = tier_model(provider, tier.name);
    if (!model.empty() && !is_claude_model_name(model)) return true;
  }
  return false;
}

bool is_deepseek_anthropic_endpoint(const Provider& provider) {
  auto url = parse_web_url(trimmed_base_url(provider));
  if (!url || !url->host || url->host->empty()) return false;
  if (ascii_lower(*url->host) != ascii_lower(settings().desktop.deepseek_api_host)) return false;
  std::string path = strip_trailing_slashes(url->path);
  return path.empty() || path == "/anthropic";
}

Result<json> desktop_inference_models(const Provider& provider, bool route_mode) {
  const bool deepseek = !route_mode && is_deepseek_anthropic_endpoint(provider);
  const bool one_m = provider.enable_1m_context;
  json list = json::array();
  for (const auto& tier : kTiers) {
    std::string configured = tier_model(provider, tier.name);
    if (configured.empty()) continue;
    std::string name;
    if (route_mode) {
      name = tier.alias;
    } else if (is_claude_model_name(configured)) {
      name = configured;
    } else if (deepseek) {
      std::string low = ascii_lower(configured);
      if (low.find("pro") != std::string::npos || low.find("reasoner") != std::string::npos) {
        name = "claude-opus-4-6";
      } else if (tier.name == "haiku") {
        name = "claude-haiku-4-5";
      } else {
        name = "claude-sonnet-4-6";
      }
    } else {
      return fail(kDirectNeedsClaudeNames);
    }
    bool seen = false;
    for (const auto& entry : list) seen = seen || entry["name"] == name;
    if (seen) continue;
    json entry = {{"name", name}, {"labelOverride", configured}};
    if (one_m) {
      entry["supports1m"] = true;
      entry["prefer1m"] = true;
    } else if (deepseek) {
      entry["supports1m"] = true;
    }
    list.push_back(std::move(entry));
  }
  if (list.empty()) return fail("请先在模型配置里选择至少一个模型。");
  return list;
}

Status validate_gateway_base_url(const Provider& provider) {
  auto url = parse_web_url(trimmed_base_url(provider));
  if (!url) return fail("Gateway Base URL 格式不正确。");
  const bool has_host = url->host && !url->host->empty();
  const std::string host = has_host ? *url->host : std::string();
  const bool local = host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
  if (!has_host || !(url->scheme == "https" || (url->scheme == "http" && local))) {
    return fail("Gateway 需要 HTTPS 地址；本机测试可使用 localhost/127.0.0.1 的 HTTP 地址。");
  }
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment) {
    return fail("Gateway Base URL 请仅填写接口地址，不要包含账号、查询参数或片段。");
  }
  std::string protocol = text_or_empty(provider.protocol);
  if (!(protocol.empty() || protocol == "anthropic" || protocol == "auto")) {
    return fail("Claude Desktop 需要中转站的 Anthropic Messages 兼容接口。请使用该接口地址；仅有 OpenAI Chat "
                "接口的配置暂不支持。");
  }
  std::string scheme = text_or_empty(provider.auth_scheme);
  if (!(scheme.empty() || scheme == "x-api-key" || scheme == "bearer")) {
    return fail("Gateway 鉴权方式只支持 bearer 或 x-api-key。");
  }
  if (desktop_credential(provider).empty()) return fail("请先填写供应商 API Key。");
  return {};
}

std::string local_gateway_token(const Provider& provider) {
  std::string credential = desktop_credential(provider);
  std::string base = trimmed_base_url(provider);
  platform::Sha256 hash;
  hash.update(kTokenPrefix);
  hash.update(credential);
  hash.update(base);
  const auto digest = hash.finish().value_or(platform::Sha256Digest{});
  return "corvane-" + hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Every byte is compared whatever the earlier ones were, so the time says nothing of the text.
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return *static_cast<volatile unsigned char*>(&differ) == 0;
}

}  // namespace corvane
