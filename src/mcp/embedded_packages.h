#pragma once
// The MCP server packages built from payloads/ at build time, with their manifests.
#include <string_view>

namespace corvane::mcp {

// The image server's deflate zip and its manifest (JSON text).
std::string_view embedded_image_package();
std::string_view embedded_image_manifest();

// The video server's deflate zip and its Release manifest (JSON text, two-space indentation);
// the manifest's downloadUrl lies on CORVANE_STORAGE_HOST.
std::string_view embedded_video_package();
std::string_view embedded_video_manifest();

}  // namespace corvane::mcp
