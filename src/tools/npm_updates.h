#pragma once
// Claude Code through npm: the latest version of @anthropic-ai/claude-code as the public
// registry (else the mirror) names it, the answer of get_claude_npm_update, and the install
// or update of the npm package with its checks.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane::tools {

struct NpmLatest {
  std::string version;   // exactly as the registry gave it
  std::string registry;  // the base URL of the registry that gave it
};

// Exactly three dot-separated runs of ASCII digits, each at most 4294967295.
bool valid_latest_version(std::string_view text);

// The first registry that answers a valid `latest`; a failed check never claims "up to date".
Result<NpmLatest> fetch_claude_code_latest();

// NpmUpdateInfo: {"ok":true,"release":{"enabled":true,"id":"claude","source":"npm","version":…}}.
Result<nlohmann::json> read_claude_npm_update();

// Installs or updates Claude Code to the latest version (which must equal `expected` when one
// is given). `root` may be empty. Never answers a result with `ok` false: failures are errors.
Result<OperationResult> update_claude_code_npm(const std::filesystem::path& root,
                                               const std::optional<std::string>& expected);

}  // namespace corvane::tools
