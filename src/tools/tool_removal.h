#pragma once
// The work of uninstall_tool: the program's own copies of Node.js, Git and VS Code are
// removed from the install roots (user Path, Git's Bash variable, VS Code's uninstaller, then
// the folder), other copies through winget; Claude Code and Codex through npm followed by what
// npm leaves behind. Every removal ends with a detection.
#include <filesystem>
#include <string>
#include <vector>

#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane::tools {

// Never an error text; an id outside the five tools gives "未知组件".
OperationResult uninstall_tool_by_id(const std::string& id);

// `git`, `node` or `vscode`: the managed folders removed (possibly none), in root order.
Result<std::vector<std::filesystem::path>> remove_managed_tool(const std::string& id);

OperationResult uninstall_codex();
OperationResult uninstall_claude_code();

// The roots searched for managed copies: the saved one and the default, sorted, each once.
std::vector<std::filesystem::path> removal_roots();

// One of npm's shims (codex, claude.cmd, …): deleted only when it is a file or a link (the
// link itself); a folder of that name is the user's and stays.
void delete_npm_shim(const std::filesystem::path& path);
// A package folder or .claude: a link goes as itself, a folder with its tree (links inside are
// removed, never followed), anything else as a file. Errors are ignored.
void delete_leftover_tree(const std::filesystem::path& path);

// The fixed script that deletes CLAUDE_CODE_GIT_BASH_PATH when it still names our Bash.
const std::string& clear_git_bash_variable_script();

}  // namespace corvane::tools
