#pragma once
// The image MCP server's component: the built-in package unpacked on demand into a version
// folder named after its version and digest, under Claude Code's folder in the home folder,
// verified file by file against the built-in manifest.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/result.h"

namespace corvane::mcp {

// The manifest as the program reads it; `files` is ordered by key in byte order.
struct Component {
  std::string version;
  std::string sha256;
  std::map<std::string, std::string> files;
};

inline constexpr std::size_t kComponentFileLimit = 16 * 1024 * 1024;

// The package and manifest of this build (McpSettings may replace them).
std::string_view image_package_bytes();
// The manifest; stops the program should the built-in one not parse.
const Component& image_component_manifest();
// Parses a manifest text; none when it does not hold the three fields.
std::optional<Component> parse_component(std::string_view text);

// home/.claude/corvane/mcp/corvane-image, from the path of .claude.json.
Result<std::filesystem::path> image_component_dir(const std::filesystem::path& config);
// The version folder's dist/index.js (looks at nothing on disk).
Result<std::filesystem::path> image_component_script(const std::filesystem::path& config);
// The version folder of a script path (its grandparent).
std::filesystem::path version_folder_of_script(const std::filesystem::path& script);

Status verify_image_component(const std::filesystem::path& folder, const Component& manifest);
Status verify_image_component(const std::filesystem::path& folder);

// Makes sure a verified copy of the package is in its version folder (moving a damaged one
// aside first) and answers the script path.
Result<std::filesystem::path> ensure_image_component(const std::filesystem::path& config, std::string_view package,
                                                     const Component& manifest);
Result<std::filesystem::path> ensure_image_component(const std::filesystem::path& config);

Status extract_image_component(std::string_view package, const Component& manifest,
                               const std::filesystem::path& staging, const std::filesystem::path& version_folder);

}  // namespace corvane::mcp
