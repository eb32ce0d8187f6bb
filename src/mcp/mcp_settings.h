#pragma once
// Settings of the two MCP components, with production values. Tests shorten the limits,
// point the roots at local servers and set the hooks.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct McpSettings {
  // OpenAI's public API root: the stored-key site of an image entry without a base URL, and
  // the status's base URL of a registered entry without one.
  std::string openai_api_root = "https://api.openai.com/v1";

  // Limits of a model query (whole request) and of one Node.js version probe.
  std::chrono::milliseconds model_query_timeout{15000};
  std::chrono::milliseconds node_probe_timeout{4000};

  // The video package: the host of its update manifest (https://HOST/downloads/mcp/video/
  // latest.json), the limits of the manifest and package requests and of the connection
  // check, and the built-in archive and manifest (none: the ones built into the program).
  std::string video_update_host = "update.corvane.com";
  std::chrono::milliseconds video_manifest_timeout{12000};
  std::chrono::milliseconds video_package_timeout{90000};
  std::chrono::milliseconds video_check_timeout{25000};
  std::optional<std::string> video_package;
  std::optional<std::string> video_manifest;

  // The image package and its manifest; none means the ones built into the program.
  std::optional<std::string> image_package;
  std::optional<std::string> image_manifest;

  // Called by the .claude.json writer after the backup and before the replacement, with the
  // target path and the temporary file (tests change the target or block the rename here).
  std::function<void(const std::filesystem::path& target, const std::filesystem::path& temporary)> before_replace;
  // Called inside the locked work of every MCP write; tests throw from it to make a work end
  // abnormally.
  std::function<void(std::string_view work)> inside_lock;
};

// The Pellow relay's API root: https:// + the relay host + /v1.
std::string relay_api_root();

}  // namespace corvane
