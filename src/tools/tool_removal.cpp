#include "tools/tool_removal.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/install_root.h"
#include "platform/files.h"
#include "platform/os.h"
#include "tools/git_install.h"
#include "tools/npm_lookup.h"
#include "tools/tool_catalogue.h"
#include "tools/tool_detection.h"
#include "tools/user_environment.h"
#include "tools/winget.h"

namespace corvane::tools {
namespace fs = std::filesystem;

namespace {

// One tool with a managed copy in the install root.
struct ManagedTool {
  const char* id;
  std::vector<const char*> marker_files;  // all must be files for a managed copy
  const char* path_entry;                 // relative to the folder; "" for the folder itself
  const char* winget_package;
};

const ManagedTool* managed_tool(const std::string& id) {
  static const std::vector<ManagedTool> tools = {
      {"git", {"cmd/git.exe", "bin/bash.exe"}, "cmd", "Git.Git"},
      {"node", {"node.exe", "npm.cmd"}, "", "OpenJS.NodeJS.LTS"},
      {"vscode", {"Code.exe"}, "bin", "Microsoft.VisualStudioCode"},
  };
  for (const auto& t : tools) {
    if (id == t.id) return &t;
  }
  return nullptr;
}

bool managed_copy_present(const ManagedTool& tool, const fs::path& folder) {
  std::error_code ec;
  return std::all_of(tool.marker_files.begin(), tool.marker_files.end(),
                     [&](const char* name) { return fs::is_regular_file(folder / utf8_path(name), ec); });
}

Status clear_git_bash_variable(const fs::path& folder) {
  RunOptions options;
  options.env = {{"CORVANE_ENV_NAME", "CLAUDE_CODE_GIT_BASH_PATH"}, {"CORVANE_ENV_VALUE", git_bash_path(folder)}};
  auto run = run_command_with_timeout(powershell_exe(),
                                      {"-NoProfile", "-NonInteractive", "-Command", clear_git_bash_variable_script()},
                                      settings().tools.install.git_bash_variable_limit, options);
  if (!run) return fail(run.error());
  if (run->exit_code != 0) return fail(output_text(run.value()).err);
  return {};
}

// The first entry named unins*.exe (ASCII case ignored), in directory order. One that another
// account could have planted or changed counts as absent.
std::optional<fs::path> vscode_uninstaller(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = ascii_lower(path_utf8(it->path().filename()));
    if (name.size() >= 9 && name.starts_with("unins") && name.ends_with(".exe") && it->is_regular_file(ec) &&
        runnable_candidate(it->path())) {
      return it->path();
    }
  }
  return std::nullopt;
}

Status run_vscode_uninstaller(const fs::path& folder) {
  const auto uninstaller = vscode_uninstaller(folder);
  if (!uninstaller) return {};
  auto run = run_command_with_timeout(*uninstaller, {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"},
                                      settings().tools.install.vscode_uninstaller_limit);
  if (!run) return fail("启动 VS Code 卸载程序失败：" + run.error());
  if (run->exit_code != 0) {
    const OutputText text = output_text(run.value());
    return fail("VS Code 卸载程序执行失败\n" + text.out + "\n" + text.err);
  }
  return {};
}

// Removes one managed copy: Path entry, Git's Bash variable, VS Code's uninstaller, folder.
Status remove_managed_copy(const ManagedTool& tool, const fs::path& folder) {
  const fs::path entry = *tool.path_entry ? folder / utf8_path(tool.path_entry) : folder;
  if (auto s = remove_user_path(entry); !s) return s;
  if (std::string_view(tool.id) == "git") {
    if (auto s = clear_git_bash_variable(folder); !s) return s;
  }
  if (std::string_view(tool.id) == "vscode") {
    if (auto s = run_vscode_uninstaller(folder); !s) return s;
  }
  if (auto removed = platform::remove_tree(folder)) {
    return fail("清理 " + path_utf8(folder) + " 失败：" + io_error_text(removed));
  }
  return {};
}

std::string joined(const std::vector<fs::path>& folders) {
  std::string out;
  for (const auto& f : folders) {
    if (!out.empty()) out += "、";
    out += path_utf8(f);
  }
  return out;
}

OperationResult uninstall_managed_or_winget(const ManagedTool& tool, const std::string& id) {
  auto removed = remove_managed_tool(id);
  if (!removed) return operation_failure(removed.error());
  if (!removed->empty()) {
    const ToolStatus status = detect_tool(id);
    OperationResult r = operation_success(
        status.installed ? "Corvane 管理的 " + id + " 已卸载：" + joined(*removed) + "\n系统中还存在另一份安装：" + status.path
                         : id + " 已卸载，并已清理 PATH/相关环境变量：" + joined(*removed));
    r.detected = status;
    return r;
  }

  const RunResult run = run_winget(winget_uninstall_args(tool.winget_package),
                                   settings().tools.install.winget_uninstall_limit);
  const ToolStatus status = wait_for_tool_state(id, false);
  if (status.installed) {
    return operation_failure(id + " 卸载后仍能检测到：" + status.version + format_winget_output(run));
  }
  OperationResult r = operation_success(id + " 已静默卸载。");
  if (run.ok()) {
    const OutputText text = output_text(run.value());
    r.stdout_text = text.out;
    r.stderr_text = text.err;
  }
  r.detected = status;
  return r;
}

// npm uninstall -g of a package, its outcome not examined; the prefix npm named before it.
std::optional<fs::path> npm_uninstall(const char* package) {
  const auto npm = find_npm_cmd();
  if (!npm) return std::nullopt;
  auto prefix = npm_global_prefix(*npm);
  (void)run_command_with_timeout(*npm, {"uninstall", "-g", package}, settings().tools.install.npm_uninstall_limit);
  return prefix;
}

void delete_npm_leftovers(const fs::path& base, std::string_view tool, std::string_view package_folder) {
  for (const char* suffix : {"", ".cmd", ".ps1"}) delete_npm_shim(base / utf8_path(std::string(tool) + suffix));
  delete_leftover_tree(base / utf8_path(package_folder));
}

}  // namespace

const std::string& clear_git_bash_variable_script() {
  static const std::string s = tagged_script("corvane-git-bash-clear", R"PS(
$ErrorActionPreference = 'Stop'
$name = [string]$env:CORVANE_ENV_NAME
$wanted = ([string]$env:CORVANE_ENV_VALUE).TrimEnd('\')
$current = [Environment]::GetEnvironmentVariable($name, 'User')
if ($null -ne $current -and [string]::Equals($current.TrimEnd('\'), $wanted, [StringComparison]::OrdinalIgnoreCase)) {
  [Environment]::SetEnvironmentVariable($name, $null, 'User')
}
)PS");
  return s;
}

void delete_npm_shim(const fs::path& path) {
  std::error_code ec;
  const platform::EntryKind kind = platform::entry_kind(path, ec);
  if (ec || (kind != platform::EntryKind::file && kind != platform::EntryKind::link)) return;
  (void)platform::remove_file(path);
}

void delete_leftover_tree(const fs::path& path) {
  // A link or junction (an `npm link`ed package) goes as itself; its target is left alone.
  (void)platform::remove_tree(path);
}

std::vector<fs::path> removal_roots() {
  std::vector<fs::path> roots;
  if (auto saved = load_install_root()) roots.push_back(*saved);
  roots.push_back(default_install_root());
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

Result<std::vector<fs::path>> remove_managed_tool(const std::string& id) {
  const ManagedTool* tool = managed_tool(id);
  if (tool == nullptr) return fail("未知组件");
  std::vector<fs::path> removed;
  for (const auto& root : removal_roots()) {
    const fs::path folder = root / utf8_path(component_dir_name(id));
    if (!managed_copy_present(*tool, folder)) continue;
    if (auto s = remove_managed_copy(*tool, folder); !s) return fail(s.error());
    removed.push_back(folder);
  }
  return removed;
}

OperationResult uninstall_codex() {
  if (const auto prefix = npm_uninstall("@openai/codex")) delete_npm_leftovers(*prefix, "codex", "node_modules/@openai/codex");
  if (wait_for_tool_state("codex", false).installed) return operation_failure("Codex 卸载后仍可检测到。");
  return operation_success("Codex 已卸载；登录信息与用户配置已保留。");
}

OperationResult uninstall_claude_code() {
  const auto prefix = npm_uninstall("@anthropic-ai/claude-code");
  if (const auto app_data = platform::env("APPDATA"); app_data && utf8_path(*app_data).is_absolute()) {
    delete_npm_leftovers(utf8_path(*app_data) / "npm", "claude", "node_modules/@anthropic-ai/claude-code");
  }
  if (const auto profile = platform::known_folder(platform::KnownFolder::Profile)) {
    delete_leftover_tree(*profile / ".claude");
  }
  if (prefix) delete_npm_leftovers(*prefix, "claude", "node_modules/@anthropic-ai/claude-code");
  if (wait_for_tool_state("claude", false).installed) return operation_failure("Claude Code 卸载后仍可检测到。");
  return operation_success("Claude Code 已卸载并清理全局配置。");
}

OperationResult uninstall_tool_by_id(const std::string& id) {
  if (const ManagedTool* tool = managed_tool(id)) return uninstall_managed_or_winget(*tool, id);
  if (id == "codex") return uninstall_codex();
  if (id == "claude") return uninstall_claude_code();
  return operation_failure("未知组件");
}

}  // namespace corvane::tools
