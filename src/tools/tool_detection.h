#pragma once
// Whether each tool is present, where, and in which version.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/answer.h"
#include "lib/common/operation_result.h"

namespace corvane::tools {

// Walks the candidates; never fails (a tool without a working candidate is not installed).
ToolStatus detect_tool(std::string_view id);

// Runs one known executable with --version; none when it is missing, cannot start or fails.
std::optional<ToolStatus> probe_tool_version(std::string_view id, const std::filesystem::path& executable);

// Detects again every pause until the tool's installed flag equals `wanted` or the time is up.
ToolStatus wait_for_tool_state(std::string_view id, bool wanted);

// node, git, vscode, claude, codex, one after another.
std::vector<ToolStatus> detect_all_tools();

// The answer of a command whose value is one ToolStatus.
Answer tool_status_to_ipc(const ToolStatus& status);

}  // namespace corvane::tools
