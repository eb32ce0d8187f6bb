// Stands in for the video package until the payload build embeds it.
#include "mcp/embedded_packages.h"

namespace corvane::mcp {
std::string_view embedded_video_package() { return {}; }
std::string_view embedded_video_manifest() { return {}; }
}  // namespace corvane::mcp
