#pragma once
// The npm work that Codex's install and Claude Code's update share: the writability test of
// npm's global prefix and its move to <root>/npm-global, the global install of Codex, Claude
// Code's own install script and its configuration folder. npm is reached only through child
// processes; its user configuration only through `npm config set`.
#include <filesystem>
#include <string>

#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane::tools {

// Creates the folder (with its parents) and writes and deletes `.corvane-write-test-<pid>`.
bool is_dir_writable(const std::filesystem::path& folder);

// The prefix npm will install into: the current one when writable and `check_tool_root`
// accepts it, else <root>/npm-global set as npm's user-level prefix (refused with the text of
// `check_own_tool_folder` when another account could change it); either way put on the user's
// Path.
Result<std::filesystem::path> ensure_npm_prefix(const std::filesystem::path& npm, const std::filesystem::path& root);

// Runs node_modules/@anthropic-ai/claude-code/install.cjs of the prefix with node.exe beside
// npm (else the one on the Path); nothing is reported.
void run_claude_code_install_script(const std::filesystem::path& npm, const std::filesystem::path& prefix);

// <home>/.claude, created with its parents.
Status ensure_claude_dir();

// The global npm install of `codex` from the mirror, confirmed by its shim or a detection.
OperationResult install_npm_global_tool(const std::string& id, const std::filesystem::path& root);

}  // namespace corvane::tools
