#include "desktop/desktop_install.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "lib/common/path_utf8.h"
#include "desktop/desktop_code_seam.h"
#include "desktop/desktop_detection.h"
#include "desktop/desktop_localization.h"
#include "desktop/desktop_package_scripts.h"
#include "desktop/desktop_package_source.h"
#include "desktop/desktop_setup.h"
#include "desktop/elevated_log.h"
#include "lib/app_identity.h"
#include "lib/common/download.h"
#include "lib/common/io_error.h"
#include "lib/common/path_text_check.h"
#include "lib/common/powershell.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "tools/release_lookup.h"
#include "tools/versions.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDesktopReleaseId = "claude-desktop";
constexpr int kInstallDetectionRetries = 10;
constexpr int kUninstallDetectionRetries = 6;

bool same_version(std::string_view a, std::string_view b) {
  return tools::compare_versions(a, b) == tools::Order::Equal;
}

bool is_test_version(const AppHandle& app, const std::optional<std::string>& version) {
  return is_test_build(app) && version && (*version == kBuiltinDesktopVersion || *version == kTestPackageVersion);
}

// Claude Desktop was shown in Chinese: installed, a status file naming a release, and its
// language (when it records one) Chinese.
bool was_localized(const ToolStatus& desktop) {
  if (!desktop.installed) return false;
  auto status = read_localization_status();
  if (!status || !localization_release_from_status(*status)) return false;
  const auto language = status->is_object() ? status->find("language") : status->end();
  return language == status->end() || !language->is_string() || *language == "zh-CN";
}

Status forget_localization_status() {
  std::error_code ec;
  fs::remove(localization_status_path(), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(io_error_text(ec));
  return {};
}

// Detects until the installed state is the wanted one or the retries are used up; the last status.
ToolStatus detect_until(bool want_installed, int retries) {
  ToolStatus status = detect_claude_desktop_package();
  for (int i = 0; i < retries && status.installed != want_installed; ++i) {
    std::this_thread::sleep_for(settings().desktop.registration_poll);
    status = detect_claude_desktop_package();
  }
  return status;
}

std::string log_stamp() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return std::to_string(platform::process_id()) + "-" + std::to_string(millis < 0 ? 0 : millis);
}

struct LauncherRun {
  std::uint32_t code = 0;
  std::string log;  // only read after a failure
};

// Runs the elevated script through the launcher; the log folder goes afterwards, unless the
// launcher could not be run or ran into its limit (the elevated script may still write).
Result<LauncherRun> run_elevated_script(const std::string& script, const ElevatedLog& log, int limit_seconds) {
  auto launcher = desktop_launcher_script(encode_powershell_command(script));
  if (!launcher) return fail(launcher.error());
  auto run = run_command_with_timeout(powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command", *launcher},
                                      std::chrono::seconds(limit_seconds));
  if (!run) return fail(run.error());
  LauncherRun out{run->exit_code, {}};
  if (out.code != 0) out.log = read_elevated_log(log);
  remove_elevated_log(log);
  return out;
}

struct PackageChoice {
  std::optional<fs::path> path;      // none: `failure` says why
  std::optional<OperationResult> failure;
};

// The package file, first source that applies. An error text rejects the installation.
Result<PackageChoice> choose_package(const AppHandle& app, const std::optional<std::string>& installer_path,
                                     const std::optional<tools::SoftwareRelease>& release, bool test_version,
                                     const std::optional<std::string>& expected_version) {
  if (installer_path && !trim(*installer_path).empty()) return PackageChoice{utf8_path(*installer_path), {}};
  if (test_version && !installer_path) {
    if (*expected_version == kBuiltinDesktopVersion) {
      auto builtin = download_desktop_package();
      if (!builtin) return fail(builtin.error());
      return PackageChoice{*builtin, {}};
    }
    if (settings().desktop.test_package_sha256.empty()) {
      return PackageChoice{{}, operation_failure("所选测试版本的安装包 SHA-256 校验失败，未执行安装。" +
                                                  std::string(kDigestNotConfigured))};
    }
    auto local = test_package_path(app, kTestPackageName);
    if (local) return PackageChoice{*local, {}};
    emit_desktop_progress(app, "正在从 COS 下载所选版本…");
    auto found = tools::find_software_release(kDesktopReleaseId, std::string(kTestPackageVersion));
    if (!found || !found.value()) {
      return fail("无法下载所选版本。请先在后台发布对应版本的 COS 地址：" +
                  (found ? std::string("发布版本已变更或已下架，请重新检查更新") : found.error()));
    }
    auto downloaded = tools::download_release_package(**found);
    if (!downloaded) return fail(downloaded.error());
    return PackageChoice{*downloaded, {}};
  }
  if (release) {
    auto downloaded = tools::download_release_package(*release);
    if (!downloaded) return fail(downloaded.error());
    return PackageChoice{*downloaded, {}};
  }
  fs::path downloaded = newest_downloaded_package();
  if (!downloaded.empty()) return PackageChoice{downloaded, {}};
  auto builtin = download_desktop_package();
  if (!builtin) return PackageChoice{{}, operation_failure("未找到 Claude Desktop 离线包，也无法从固定源下载：" + builtin.error())};
  return PackageChoice{*builtin, {}};
}

// Whether the package may be installed: an OperationResult failure when not, an error text
// when it cannot be read.
Result<std::optional<OperationResult>> check_package(const fs::path& package, bool test_version,
                                                     const std::optional<std::string>& expected_version) {
  std::error_code ec;
  if (!is_clean_path_text(path_utf8(package)) || !fs::is_regular_file(package, ec) ||
      !equals_ci(path_utf8(package.extension()), ".msix")) {
    return std::optional(
        operation_failure("请选择有效的 Claude Desktop 离线安装包（.msix）。Claude Setup.exe 需要先完成下载。"));
  }
  auto digest = sha256_file(package);
  if (!digest) return fail("读取 Claude Desktop 安装包失败：" + digest.error());
  if (test_version) {
    const std::string known = test_version_digest(*expected_version);
    if (digest->size() != 64 || !equals_ci(*digest, known)) {
      return std::optional(operation_failure("所选测试版本的安装包 SHA-256 校验失败，未执行安装。"));
    }
    return std::optional<OperationResult>();
  }
  if (is_known_package_digest(*digest)) return std::optional<OperationResult>();
  auto signed_ok = verify_desktop_package_signature(package);
  if (!signed_ok) return std::optional(operation_failure(signed_ok.error()));
  return std::optional<OperationResult>();
}

}  // namespace

OperationResult install_exit_failure(std::uint32_t code, std::string_view log) {
  if (code == 1223) {
    return operation_failure("已取消管理员授权，Claude Desktop 尚未安装。请在安装程序的 Windows 弹窗中选择“是”。");
  }
  const std::string text = trim(log);
  if (!text.empty()) return operation_failure("Claude Desktop 安装失败：" + text);
  return operation_failure("Claude Desktop 安装失败，系统返回 " + std::to_string(code) +
                           "。管理员安装器没有返回详细信息，请确认 Windows 管理员确认框中选择了“是”，然后重试。");
}

OperationResult uninstall_exit_failure(std::uint32_t code, std::string_view log) {
  if (code == 1223) return operation_failure("已取消管理员授权，Claude Desktop 尚未卸载。");
  const std::string text = trim(log);
  if (!text.empty()) return operation_failure("Claude Desktop 卸载失败：" + text);
  return operation_failure("Claude Desktop 卸载失败（系统代码 " + std::to_string(code) + "）。");
}

Result<OperationResult> install_desktop_package(const AppHandle& app, const std::optional<std::string>& installer_path,
                                                const std::optional<std::string>& expected_version) {
  if (auto guard = check_desktop_task_mutex(); !guard) return fail(guard.error());
  emit_desktop_progress(app, "正在准备安装包…");

  // The target version, and the release service's package for it.
  const bool test_version = is_test_version(app, expected_version);
  std::optional<std::string> target = expected_version;
  std::optional<tools::SoftwareRelease> release;
  if (!installer_path && !test_version) {
    auto found = tools::find_software_release(kDesktopReleaseId, expected_version);
    if (!found) return fail(found.error());
    if (found.value()) {
      release = *found.value();
      target = release->version;
    }
  }

  const ToolStatus before = detect_claude_desktop_package();
  const bool localized_before = was_localized(before);
  if (!before.installed) {
    if (auto cleared = forget_localization_status(); !cleared) {
      return fail("清理旧汉化状态失败，尚未开始安装：" + cleared.error());
    }
  }

  if (target && before.installed && same_version(before.version, *target)) {
    OperationResult same;
    same.ok = true;
    same.message = "当前已安装 Claude Desktop " + before.version + "，正在检查安装配置。";
    same.detected = before;
    return finish_desktop_install(app, std::move(same), localized_before);
  }

  auto choice = choose_package(app, installer_path, release, test_version, expected_version);
  if (!choice) return fail(choice.error());
  if (choice->failure) return *choice->failure;
  const fs::path package = *choice->path;
  auto refused = check_package(package, test_version, expected_version);
  if (!refused) return fail(refused.error());
  if (*refused) return **refused;

  bool switching = false;
  if (target) {
    const ToolStatus now = detect_claude_desktop_package();
    switching = now.installed && !same_version(now.version, *target);
  }
  auto log = create_elevated_log("corvane-claude-install-" + log_stamp() + (switching ? "-switch" : "-install") + ".log");
  if (!log) return fail("启动 Claude Desktop 安装失败：" + log.error());
  auto script = desktop_install_script(package, *log, switching);
  if (!script) {
    remove_elevated_log(*log);
    return fail("启动 Claude Desktop 安装失败：" + script.error());
  }

  emit_desktop_progress(app, "正在安装 Claude Desktop…");
  auto run = run_elevated_script(*script, *log, settings().desktop.install_timeout_seconds);
  if (!run) return fail("启动 Claude Desktop 安装失败：" + run.error());
  if (run->code != 0) return install_exit_failure(run->code, run->log);

  const ToolStatus after = detect_until(true, kInstallDetectionRetries);
  if (!after.installed) {
    return operation_failure("Claude Desktop 安装程序已完成，但没有检测到已注册的应用，请点击“检查软件更新”重新检测。");
  }
  OperationResult result =
      operation_success(switching ? "Claude Desktop 已切换到所选版本。" : "Claude Desktop 已通过官方 MSIX 安装完成。");
  result.file = path_utf8(package);
  result.detected = after;
  if (target && !same_version(after.version, *target)) {
    result.ok = false;
    result.message = "安装后检测到 Claude Desktop " + after.version + "，与所选版本 " + *target +
                     " 不一致。旧版本可能仍被 Windows 占用，请完全退出 Claude Desktop 后重试。";
  }
  return finish_desktop_install(app, std::move(result), localized_before);
}

Result<OperationResult> uninstall_claude_desktop_package() {
  if (auto guard = check_desktop_task_mutex(); !guard) return fail(guard.error());
  auto log = create_elevated_log("corvane-claude-uninstall-" + std::to_string(platform::process_id()) + ".log");
  if (!log) return fail("启动 Claude Desktop 卸载失败：" + log.error());
  auto script = desktop_uninstall_script(*log);
  if (!script) {
    remove_elevated_log(*log);
    return fail("启动 Claude Desktop 卸载失败：" + script.error());
  }
  auto run = run_elevated_script(*script, *log, settings().desktop.uninstall_timeout_seconds);
  if (!run) return fail("启动 Claude Desktop 卸载失败：" + run.error());
  if (run->code != 0) return uninstall_exit_failure(run->code, run->log);

  const ToolStatus after = detect_until(false, kUninstallDetectionRetries);
  OperationResult result = after.installed
                               ? operation_failure("系统仍检测到 Claude Desktop，卸载尚未完成，请关闭客户端后重试。")
                               : operation_success("Claude Desktop 已卸载，可以重新安装。");
  result.detected = after;
  return result;
}

}  // namespace corvane
