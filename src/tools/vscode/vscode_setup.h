#pragma once
// The two VS Code commands: preparing VS Code for Claude Code (Chinese display language, the
// Claude Code extension and its Chinese add-on, user settings) and removing the extension or
// what is left of it. Each answers an OperationResult or a rejection text.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/app_handle.h"
#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane::tools::vscode {

inline constexpr const char* kClaudeExtensionId = "anthropic.claude-code";
inline constexpr const char* kClaudeExtensionVersion = "2.1.260";
inline constexpr const char* kAddonVersion = "1.4.5";

// The Chinese add-on's id: the configured publisher, a point and claude-code-zhcn.
std::string addon_extension_id();

Result<OperationResult> setup_claude_vscode(const AppHandle& app);
Result<OperationResult> install_vscode_extension_flow(const AppHandle& app);

Result<OperationResult> remove_claude_vscode_extension(const AppHandle& app);
Result<OperationResult> uninstall_vscode_extension_flow(const AppHandle& app);

// Test seam: while set, deleting the leftover folder at `path` fails with `text`, as a folder
// held open by a running VS Code would.
struct LeftoverDeleteFault {
  std::filesystem::path path;
  std::string text;
};
void set_leftover_delete_fault(std::optional<LeftoverDeleteFault> fault);

}  // namespace corvane::tools::vscode
