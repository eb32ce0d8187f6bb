#pragma once
// Provider addresses, API keys and model queries of the two MCP components: the relay and
// image base URL rules, the key resolution (a typed key, or the stored one for the same
// site only) and the one GET of a provider's model list.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/common/web_url.h"
#include "lib/common/result.h"

namespace corvane::mcp {

Result<WebUrl> validate_relay_base_url(std::string_view text);
// The path is normalised: empty or only "/" becomes "/v1".
Result<WebUrl> validate_image_base_url(std::string_view text);

// Scheme, host and port (the scheme's default when none is written).
std::tuple<std::string, std::string, int> url_origin(const WebUrl& url);

// The key rule: not blank, at most 4096 bytes, no control characters (C0, DEL, C1).
bool valid_api_key(std::string_view key);
// Control characters of the rule above, in UTF-8 text.
bool has_control_character(std::string_view text);

// The image entry: corvane-image when it is an object, else gpt-image (null when absent),
// with the key found.
std::pair<std::string, nlohmann::json> find_image_entry(const nlohmann::json& document);

Result<std::string> resolve_video_api_key(const nlohmann::json& document, const std::optional<std::string>& api_key,
                                          const WebUrl& requested);
Result<std::string> resolve_image_api_key(const nlohmann::json& document, const std::optional<std::string>& api_key,
                                          const WebUrl& requested);

struct ModelQuery {
  std::string url;
  std::string key;
};

Result<ModelQuery> query_relay_models(const std::filesystem::path& config, std::string_view base_url,
                                      const std::optional<std::string>& api_key, std::string_view revision);
Result<ModelQuery> query_image_api_models(const std::filesystem::path& config, std::string_view base_url,
                                          const std::optional<std::string>& api_key, std::string_view revision);
// The ids of the list, trimmed, distinct, in byte order.
Result<std::vector<std::string>> query_models(const ModelQuery& query);

// The blocking works of query_video_models and query_image_models: {"models": [...]}.
Result<nlohmann::json> query_video_models_work(std::string_view base_url, const std::optional<std::string>& api_key,
                                               std::string_view revision);
Result<nlohmann::json> query_image_models_work(std::string_view base_url, const std::optional<std::string>& api_key,
                                               std::string_view revision);

}  // namespace corvane::mcp
