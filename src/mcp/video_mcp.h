#pragma once
// The video MCP server's entry corvane-video in .claude.json: the settings the page sends,
// the entry and its environment built from them, the status, the save and the removal.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane::mcp {

struct VideoSettings {
  std::string base_url;
  std::string model;
  std::optional<std::string> api_key;
  std::string resolution;
};

inline constexpr std::string_view kDefaultVideoModel = "doubao-seedance-2-0-mini-260615";
inline constexpr std::string_view kDefaultVideoResolution = "720p";

// Decodes the settings argument: an object with baseUrl, model, resolution (texts) and apiKey
// (text or null, optional), or an array of exactly those four in the order baseUrl, model,
// apiKey, resolution. The error is the decoder's reason.
Result<VideoSettings> decode_video_settings(const nlohmann::json& value);

// The component folder's "tasks" folder, as text.
std::string default_video_state_dir(const std::filesystem::path& component);

// VideoMcpStatus (keys in byte order).
Result<nlohmann::json> video_mcp_status();
// Checks the installed package and the settings, builds the entry and writes it; the backup
// text of the write.
Result<std::string> apply_video_settings(const std::filesystem::path& component, const std::filesystem::path& config,
                                         const std::filesystem::path& node, const VideoSettings& settings,
                                         const std::string& revision);

// The locked works of save_video_mcp and remove_video_mcp: McpWriteResult.
Result<nlohmann::json> save_video_mcp_settings(const VideoSettings& settings, const std::string& revision);
Result<nlohmann::json> remove_video_mcp_entry(const std::string& revision);

// {"backupFile", "ok": true, "status"} after a write (the status read afresh).
Result<nlohmann::json> video_write_result(const Result<std::string>& backup);

}  // namespace corvane::mcp
