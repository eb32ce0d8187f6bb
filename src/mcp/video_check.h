#pragma once
// The video MCP connection check: runs the installed package's dist/check.mjs on Node.js
// with the path of .claude.json and answers the one JSON value it prints.
#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane::mcp {

Result<nlohmann::ordered_json> check_video_mcp_connection();

}  // namespace corvane::mcp
