#pragma once
// Installing, repairing, moving and updating the video MCP package (install_video_mcp) and
// asking the update host for a newer one (check_mcp_update).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"
#include "mcp/video_release.h"

namespace corvane::mcp {

// https:// + the update host + /downloads/mcp/video/latest.json
std::string video_update_manifest_url();

// The update manifest, read and validated.
Result<Release> fetch_video_update_manifest();
// Whether the installed release's version is higher than `version`.
bool has_newer_installed(const std::string& version, const Release& installed);

// The locked work of install_video_mcp: VideoMcpStatus after the install or move.
Result<nlohmann::json> install_video_mcp_package(const std::optional<std::string>& expected_version,
                                                 const std::optional<std::string>& install_directory);
// The work of check_mcp_update: {"available", "version"}.
Result<nlohmann::ordered_json> check_video_mcp_update();

}  // namespace corvane::mcp
