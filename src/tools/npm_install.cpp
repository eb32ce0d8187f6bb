#include "tools/npm_install.h"

#include <system_error>

#include "lib/common/files.h"
#include "lib/common/io_error.h"
#include "lib/common/json_file.h"
#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/install_root.h"
#include "platform/files.h"
#include "platform/os.h"
#include "tools/npm_lookup.h"
#include "tools/tool_catalogue.h"
#include "tools/tool_detection.h"
#include "tools/user_environment.h"

namespace corvane::tools {
namespace fs = std::filesystem;

namespace {

// The one npm tool installed by the global install.
struct NpmTool {
  const char* id;
  const char* package;
  const char* shim;
  const char* name;
};
constexpr NpmTool kCodex{"codex", "@openai/codex", "codex.cmd", "Codex"};

}  // namespace

bool is_dir_writable(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return false;
  // The probe is always a new file of our own: never an entry that stood there (a link planted
  // under the probe's name would otherwise be written through). A name taken by a leftover
  // moves on to the next one.
  const std::string base = ".corvane-write-test-" + std::to_string(platform::process_id());
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path probe = folder / utf8_path(attempt == 0 ? base : base + "-" + std::to_string(attempt));
    platform::File file = platform::open_file(probe, {platform::OpenMode::create_new, false, 0600}, ec);
    if (ec) {
      if (platform::is_already_there(ec)) continue;
      return false;
    }
    const bool written = !platform::write_all(file, "ok");
    const bool closed = !file.close();
    fs::remove(probe, ec);
    return written && closed;
  }
  return false;
}

Result<fs::path> ensure_npm_prefix(const fs::path& npm, const fs::path& root) {
  fs::path chosen;
  const auto current = npm_global_prefix(npm);
  // The prefix goes onto the user's Path: one that another account could change is moved like
  // one that cannot be written, and the new one is held to the same rule.
  if (current && is_dir_writable(*current) && check_tool_root(*current)) {
    chosen = *current;
  } else {
    const fs::path target = root / "npm-global";
    const std::string target_text = utf8_lossy(path_utf8(target));
    if (!is_dir_writable(target)) return fail("npm 全局目录不可写：" + target_text);
    if (auto safe = check_own_tool_folder(target); !safe) return fail(safe.error());
    auto run = run_command_with_timeout(npm, {"config", "set", "prefix", target_text, "--location=user"},
                                        settings().tools.install.npm_config_limit);
    if (!run) return fail("修复 npm 全局目录失败：" + run.error());
    if (run->exit_code != 0) {
      const OutputText text = output_text(run.value());
      return fail("修复 npm 全局目录失败\n" + text.out + "\n" + text.err);
    }
    chosen = target;
  }
  if (auto added = add_user_path(chosen); !added) return fail(added.error());
  return chosen;
}

void run_claude_code_install_script(const fs::path& npm, const fs::path& prefix) {
  const fs::path script = prefix / "node_modules" / "@anthropic-ai" / "claude-code" / "install.cjs";
  if (!path_exists(script)) return;
  std::optional<fs::path> node = npm.parent_path() / "node.exe";
  std::error_code ec;
  if (!fs::exists(*node, ec)) node = find_on_path("node.exe");
  if (!node || !runnable_candidate(*node)) return;
  (void)run_command_with_timeout(*node, {path_utf8(script)}, settings().tools.install.install_script_limit);
}

Status ensure_claude_dir() {
  auto home = home_dir();
  if (!home) return fail(home.error());
  const fs::path folder = *home / ".claude";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return fail("无法创建 Claude Code 配置目录 " + path_utf8(folder) + "：" + io_error_text(ec));
  return {};
}

OperationResult install_npm_global_tool(const std::string& id, const fs::path& root) {
  if (id != kCodex.id) return operation_failure("未知组件");
  const NpmTool& tool = kCodex;
  const auto npm = find_npm_cmd();
  if (!npm) return operation_failure("未找到 npm，请先安装 Node.js。");
  auto prefix = ensure_npm_prefix(*npm, root);
  if (!prefix) return operation_failure(prefix.error());
  const fs::path shim = *prefix / utf8_path(tool.shim);

  // No --prefix: npm installs where its configuration now points.
  const auto& s = settings().tools.install;
  auto run = run_command_with_timeout(*npm,
                                      {"install", "-g", tool.package, "--registry=" + s.npm_mirror_registry,
                                       "--prefer-offline", "--no-audit", "--no-fund"},
                                      s.codex_install_limit);
  if (!run) {
    const ToolStatus status = detect_tool(tool.id);
    if (!status.installed) return operation_failure(std::string(tool.name) + " 安装失败：" + run.error());
    OperationResult r = operation_success(std::string(tool.name) + " 已安装并验证成功\n" + status.version);
    r.stderr_text = "npm 未按时退出：" + run.error();
    r.detected = status;
    return r;
  }

  const OutputText text = output_text(run.value());
  ToolStatus status;
  if (run->exit_code == 0) {
    auto probed = probe_tool_version(tool.id, shim);
    status = probed ? *probed : wait_for_tool_state(tool.id, true);
  } else {
    // A failed npm run is judged by the detection alone: an older copy still counts.
    status = detect_tool(tool.id);
  }
  if (!status.installed) {
    return operation_failure(id + " 安装命令执行后仍未检测到组件。\n" + text.out + "\n" + text.err);
  }
  OperationResult r = operation_success(id + " 安装完成\n" + status.version);
  r.stdout_text = text.out;
  r.stderr_text = text.err;
  r.detected = status;
  return r;
}

}  // namespace corvane::tools
