#pragma once
// Node.js 22 or later for the MCP servers: the first candidate of the tool catalogue (then
// the one on PATH) whose `--version` names a major version of at least 22.
#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/common/result.h"

namespace corvane::mcp {

inline constexpr std::string_view kNodeMissingText = "请先在安装中心安装 Node.js 22 或更高版本";

// The path exactly as the candidate list gave it, or kNodeMissingText.
Result<std::filesystem::path> require_node_22();

// The major version of a `--version` output: trimmed, every leading "v" removed, the text
// before the first "." as an unsigned 32-bit number (a leading "+" allowed).
std::optional<unsigned> node_major_version(std::string_view output);

}  // namespace corvane::mcp
