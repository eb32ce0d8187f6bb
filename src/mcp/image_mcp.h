#pragma once
// The image MCP server's entry corvane-image in .claude.json (taking over an older
// gpt-image entry): its status, save, removal and check.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane::mcp {

struct ImageSettings {
  std::string base_url;
  std::string model;
  std::optional<std::string> api_key;
};

inline constexpr std::string_view kDefaultImageModel = "gpt-image-2.5";

// Decodes the settings argument: an object with baseUrl, model (texts) and apiKey (text or
// null, optional), or an array of exactly those three in that order. The error is the
// decoder's reason.
Result<ImageSettings> decode_image_settings(const nlohmann::json& value);

// Whether `command` names node (file name after the last / or \, extension dropped, ASCII
// case ignored), `args` is exactly [script] and `type` is not a text or is "stdio".
bool is_managed_image_entry(const nlohmann::json& entry, const std::string& script);

// The works of the five commands (ImageMcpStatus, McpWriteResult, McpCheckResult).
Result<nlohmann::ordered_json> image_mcp_status_report();
Result<nlohmann::ordered_json> save_image_mcp_settings(const ImageSettings& settings, const std::string& revision);
Result<nlohmann::ordered_json> remove_image_mcp_entry(const std::string& revision);
Result<nlohmann::ordered_json> check_image_mcp_config(const std::string& revision);

// The body of the save: the backup text.
Result<std::string> apply_image_settings(const std::filesystem::path& config, const ImageSettings& settings,
                                         const std::string& revision);

}  // namespace corvane::mcp
