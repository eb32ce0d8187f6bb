#pragma once
// Claude Desktop's outside-provider configuration: its four files, the gateway entry built
// from a provider, writing the four as one unit with roll-back, the route provider file and
// the start-up test whether Claude Desktop points at the local gateway.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"
#include "models/provider.h"

namespace corvane {

// The program's entry id in Claude Desktop's config library.
inline constexpr const char* kDesktopProfileId = "00000000-0000-4000-8000-000000286410";

struct DesktopConfigPaths {
  std::filesystem::path official;  // Claude/claude_desktop_config.json
  std::filesystem::path third_party;  // Claude-3p/claude_desktop_config.json
  std::filesystem::path entry;     // Claude-3p/configLibrary/<profile id>.json
  std::filesystem::path index;     // Claude-3p/configLibrary/_meta.json
};

DesktopConfigPaths desktop_config_paths();
std::filesystem::path route_provider_path();

// "http://127.0.0.1:<port>/claude-desktop" with the gateway port of the settings.
std::string local_gateway_url();

// The file's JSON object, or an empty object for anything else. Never fails.
nlohmann::json read_json_object_file(const std::filesystem::path& path);

Result<nlohmann::json> build_desktop_gateway_settings(const Provider& provider, bool route_mode);
Status set_deployment_mode(const std::filesystem::path& path, const std::string& mode);
// Answers the entry file's path as display text.
Result<std::string> write_desktop_config(const DesktopConfigPaths& paths, const nlohmann::json& entry);
Result<std::string> apply_desktop_settings(const Provider& provider, bool route_mode);
bool desktop_uses_local_route(const DesktopConfigPaths& paths, const std::filesystem::path& route_provider);

// The route provider file: written with its credentials protected; read back with them
// revealed (a plain value still reads).
Status write_route_provider(const Provider& provider);
// The record, or the gateway's "not applied" text.
Result<Provider> read_route_provider();

}  // namespace corvane
