#include "tools/vscode/vscode_setup.h"

#include <mutex>

#include "lib/common/download.h"
#include "lib/common/http_client.h"
#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "platform/files.h"
#include "tools/vscode/vscode_cli.h"
#include "tools/vscode/vscode_extensions.h"
#include "tools/vscode/vscode_locale.h"
#include "tools/vscode/vscode_user_settings.h"

namespace corvane::tools::vscode {
namespace fs = std::filesystem;

namespace {

std::mutex g_fault_mutex;
std::optional<LeftoverDeleteFault> g_delete_fault;

std::optional<std::string> delete_folder(const fs::path& folder) {
  {
    std::lock_guard lock(g_fault_mutex);
    if (g_delete_fault && g_delete_fault->path == folder) return g_delete_fault->text;
  }
  if (auto removed = platform::remove_tree(folder)) return io_error_text(removed);
  return std::nullopt;
}

// A failure the page sees in the result, announced by an `error` event.
OperationResult reported_failure(const AppHandle& app, std::string text) {
  emit_vscode_error(app, text);
  return operation_failure(std::move(text));
}

OperationResult completed(const AppHandle& app, std::string text) {
  emit_vscode_progress(app, "complete", text);
  return operation_success(std::move(text));
}

struct Package {
  const FixedPackage& fixed;
  const char* display_name;
  std::string extension_id;
  const char* version;
  const char* reused_text;
  const char* fresh_text;
};

// Downloads (or reuses) and installs one package; a failure result, a rejection or nothing.
Result<std::optional<OperationResult>> install_package(const AppHandle& app, const fs::path& launcher,
                                                       const Package& package, const char* preparing_text) {
  emit_vscode_progress(app, "download", preparing_text);
  auto client = http_client();
  if (!client) return fail(client.error());
  auto downloaded =
      download_verified(*client.value(), "https://" + settings().models.object_storage_host + package.fixed.url_path,
                        download_cache_path(package.fixed.file_name), package.fixed.sha256);
  if (!downloaded) return fail(downloaded.error());
  emit_vscode_progress(app, "download", downloaded->reused ? package.reused_text : package.fresh_text);
  if (auto installed = install_vsix_files(app, launcher, downloaded->path, package.display_name, package.extension_id,
                                          package.version);
      !installed)
    return std::optional<OperationResult>(
        reported_failure(app, std::string(package.display_name) + "安装失败：" + installed.error()));
  return std::optional<OperationResult>();
}

}  // namespace

void set_leftover_delete_fault(std::optional<LeftoverDeleteFault> fault) {
  std::lock_guard lock(g_fault_mutex);
  g_delete_fault = std::move(fault);
}

std::string addon_extension_id() { return settings().vscode.addon_publisher + ".claude-code-zhcn"; }

Result<OperationResult> setup_claude_vscode(const AppHandle& app) {
  emit_vscode_progress(app, "detect", "正在检测 VS Code 和 Claude Code 扩展…");
  const auto launcher = find_vscode_cli();
  if (!launcher) return fail("未找到 VS Code 的 bin\\code.cmd，请先安装 Visual Studio Code。");
  (void)update_vscode_settings(*launcher);  // retried, and reported, at the end

  if (auto failed = setup_vscode_chinese_locale(app, *launcher))
    return reported_failure(app, "VS Code 简体中文配置失败：" + *failed);

  auto extension = vscode_list_extensions(*launcher, kClaudeExtensionId);
  if (!extension) extension = highest_extension_version(scan_vscode_extensions(kClaudeExtensionId, false));
  const std::string addon_id = addon_extension_id();
  const auto addon = vscode_list_extensions(*launcher, addon_id);
  const bool extension_current = extension && compare_dotted_versions(*extension, kClaudeExtensionVersion) >= 0;
  const bool addon_current = addon && compare_dotted_versions(*addon, kAddonVersion) >= 0;

  if (!extension_current || !addon_current) {
    if (extension && !extension_current)
      emit_vscode_progress(app, "detect",
                           "检测到旧版 v" + *extension + "，准备升级到 v" + kClaudeExtensionVersion + "…");
    const auto& vscode = settings().vscode;
    const Package packages[] = {
        {vscode.claude_extension, "Claude Code 扩展", kClaudeExtensionId, kClaudeExtensionVersion,
         "已校验并复用 Claude Code 扩展缓存，正在导入 VS Code…", "COS 下载和 SHA-256 校验完成，正在导入 VS Code…"},
        {vscode.addon, "Claude Code 中文插件", addon_id, kAddonVersion, "已校验并复用中文插件缓存，正在导入 VS Code…",
         "中文插件下载和 SHA-256 校验完成，正在导入 VS Code…"},
    };
    const char* preparing[] = {"正在准备 Claude Code VSIX…", "正在准备 Claude Code 中文插件…"};
    for (std::size_t i = 0; i < 2; ++i) {
      auto installed = install_package(app, *launcher, packages[i], preparing[i]);
      if (!installed) return fail(installed.error());
      if (installed.value()) return std::move(*installed.value());
    }
  }

  if (auto written = update_vscode_settings(*launcher); !written)
    return reported_failure(app, "扩展已安装，但自动信任配置失败：" + written.error());
  return completed(app, "配置完成，VS Code 已设为简体中文，重启 VS Code 后生效。");
}

Result<OperationResult> install_vscode_extension_flow(const AppHandle& app) { return setup_claude_vscode(app); }

Result<OperationResult> remove_claude_vscode_extension(const AppHandle& app) {
  emit_vscode_progress(app, "detect", "正在检测已安装的 Claude Code 扩展…");
  const auto launcher = find_vscode_cli();
  if (!launcher) return fail("未找到 VS Code 的 bin\\code.cmd。");

  if (const auto version = vscode_list_extensions(*launcher, kClaudeExtensionId)) {
    emit_vscode_progress(app, "uninstall", "正在卸载 Claude Code 扩展 v" + *version + "…");
    auto run = run_command_with_timeout(*launcher, {"--uninstall-extension", kClaudeExtensionId},
                                        settings().vscode.uninstall_limit);
    if (run.timed_out()) return fail("VS Code 扩展卸载超过 60 秒，已停止等待，请关闭 VS Code 后重试。");
    if (!run) return fail("启动 VS Code 扩展卸载失败：" + run.error());
    if (run->exit_code != 0) return reported_failure(app, "VS Code 扩展卸载失败：" + launcher_failure_reason(run.value()));
    return completed(app, "Claude Code VS Code 扩展已卸载。");
  }

  const auto leftovers = scan_vscode_extensions(kClaudeExtensionId, true);
  if (leftovers.empty()) return completed(app, "当前未安装 Claude Code VS Code 扩展。");
  emit_vscode_progress(app, "uninstall", "扩展未在 VS Code 中启用，正在清理残留目录…");
  for (const auto& copy : leftovers) {
    if (auto failed = delete_folder(copy.folder))
      return fail("清理 Claude Code 扩展残留失败 " + path_utf8(copy.folder) + "：" + *failed);
  }
  return completed(app, "Claude Code VS Code 扩展残留已清理。");
}

Result<OperationResult> uninstall_vscode_extension_flow(const AppHandle& app) {
  return remove_claude_vscode_extension(app);
}

}  // namespace corvane::tools::vscode
