#include <regex>
#include <system_error>
#include <thread>

#include "companions/cc_switch.h"
#include "companions/companion_install.h"
#include "companions/companion_scripts.h"
#include "lib/common/path_utf8.h"
#include "lib/common/download.h"
#include "lib/common/elevated_copy.h"
#include "lib/common/http_client.h"
#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/install_root.h"
#include "platform/os.h"
#include "tools/release_lookup.h"

namespace corvane::companions {
namespace fs = std::filesystem;

std::string signed_code(std::uint32_t code) { return std::to_string(static_cast<std::int32_t>(code)); }

std::optional<std::string> cc_switch_install_failure(std::uint32_t code) {
  switch (code) {
    case 0:
    case 3010:
      return std::nullopt;
    case 1603:
      return "CC Switch 安装失败。请先退出正在运行的 CC Switch，然后重试。";
    case 1618:
      return "Windows 正在安装其他软件，请等待完成后重试。";
    case 1625:
      return "系统策略禁止安装 CC Switch，请使用管理员账户重试。";
    case 1638:
      return "电脑中已有另一个版本的 CC Switch，请先卸载旧版本后重试。";
    case 1639:
      return "CC Switch 安装参数无效，请重新打开最新测试版后再试。";
    default:
      return "CC Switch 安装失败（系统代码 " + signed_code(code) + "）。";
  }
}

bool cc_switch_uninstall_succeeded(std::uint32_t code) { return code == 0 || code == 1605 || code == 3010; }

std::string cc_switch_uninstall_failure_text(std::uint32_t code) {
  return "CC Switch 卸载失败（系统代码 " + signed_code(code) + "）。";
}

Result<std::string> cc_switch_installer_script(const VerifiedFile& msi, const fs::path& target, const fs::path& log,
                                               const fs::path& msiexec) {
  auto q_target = ps_quote(target);
  if (!q_target) return fail(q_target.error());
  auto q_log = ps_quote(log);
  if (!q_log) return fail(q_log.error());
  auto q_msiexec = ps_quote(msiexec);
  if (!q_msiexec) return fail(q_msiexec.error());
  // The log lies in the administrators' folder: whatever stood under its name (a link the user's
  // processes could have placed before that folder was taken back) is removed, never written through.
  const std::string body =
      "$target=" + *q_target + "; $log=" + *q_log +
      "; if(Test-Path -LiteralPath $log){ (Get-Item -LiteralPath $log -Force).Delete() }"
      "; $arguments='/i \"'+$corvaneVerified+'\" INSTALLDIR=\"'+$target+'\" /qn /norestart /L*v \"'+$log+'\"'"
      "; $process=Start-Process -FilePath " + *q_msiexec + " -ArgumentList $arguments -Wait -PassThru"
      "; $corvaneCode=$process.ExitCode";
  return elevated_verified_script("cc-switch-install", msi, body);
}

std::optional<fs::path> cc_switch_install_log() {
  const auto machine = machine_data_folder();
  if (!machine) return std::nullopt;
  return *machine / "Corvane" / "cc-switch-install.log";
}

namespace {

Result<fs::path> fixed_package(const std::string& label, const std::string& url_path, const std::string& file,
                               const std::string& sha256) {
  auto client = http_client();
  if (!client) return fail(client.error());
  const std::string url = "https://" + settings().companions.object_storage_host + url_path;
  auto done = download_verified(**client, url, download_cache_path(file), sha256);
  if (!done) return fail("下载或校验 " + label + " 失败：" + done.error());
  return done->path;
}

}  // namespace

Result<fs::path> cc_switch_package() {
  const auto& s = settings().companions;
  return fixed_package("CC Switch", s.cc_switch_url_path, s.cc_switch_file, s.cc_switch_sha256);
}

Result<fs::path> clash_verge_package() {
  const auto& s = settings().companions;
  return fixed_package("Clash Verge", s.clash_verge_url_path, s.clash_verge_file, s.clash_verge_sha256);
}

bool is_product_code(std::string_view text) {
  static const std::regex pattern("^\\{[0-9A-Fa-f-]{36}\\}$");
  return std::regex_match(text.begin(), text.end(), pattern);
}

Result<std::optional<std::string>> msi_product_code(std::string_view pattern) {
  auto quoted = ps_quote(pattern);
  if (!quoted) return fail("读取卸载信息失败：" + quoted.error());
  std::string script(msi_product_code_ps1());
  const std::string marker = "{{PATTERN}}";
  if (const auto at = script.find(marker); at != std::string::npos) script.replace(at, marker.size(), *quoted);
  const RunResult run = run_command_with_timeout(powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command", script},
                                                 settings().companions.product_code_limit);
  if (!run) return fail("读取卸载信息失败：" + run.error());
  const OutputText text = output_text(run.value());
  if (run->exit_code != 0) return fail("读取卸载信息失败\n" + text.out + "\n" + text.err);
  if (text.out.empty()) return std::optional<std::string>();
  return std::optional<std::string>(text.out);
}

ToolStatus detect_until_installed(const std::function<ToolStatus()>& detect) {
  const auto& s = settings().companions;
  ToolStatus status = detect();
  for (int i = 0; i < s.redetect_count && !status.installed; ++i) {
    std::this_thread::sleep_for(s.redetect_pause);
    status = detect();
  }
  return status;
}

Result<OperationResult> install_cc_switch_package(const std::optional<std::string>& wanted) {
  auto found = tools::find_software_release("cc-switch", wanted);
  if (!found) return fail(found.error());
  const std::optional<tools::SoftwareRelease>& release = *found;
  if (release) {
    if (auto current = tools::up_to_date_result(*release, detect_cc_switch_installation())) return *current;
  }

  const auto root = load_install_root();
  if (!root || root->empty()) return operation_failure("请先选择工具安装路径");
  std::error_code root_ec;
  if (fs::exists(*root, root_ec)) {
    if (auto safe = check_tool_root(*root); !safe) return operation_failure(safe.error());
  }

  auto package = release ? tools::download_release_package(*release) : cc_switch_package();
  if (!package) return operation_failure(package.error());

  const fs::path target = *root / "CC Switch";
  // msiexec runs with administrator rights from the system folder, on a checked copy the user's
  // processes cannot change, and writes its log where only the administrators may write.
  const auto system = windows_system_folder();
  if (!system) return fail("无法确定 Windows 系统目录，未安装 CC Switch。");
  const auto log_file = cc_switch_install_log();
  if (!log_file) return fail(kNoProgramDataText);
  const fs::path& log = *log_file;
  const VerifiedFile verified{*package, release ? release->sha256 : settings().companions.cc_switch_sha256};
  auto script = cc_switch_installer_script(verified, target, log, *system / "msiexec.exe");
  if (!script) return fail("启动 CC Switch 安装程序失败：" + script.error());
  auto exit = run_elevated_script(*script, settings().companions.installer_limit, "CC Switch");
  if (!exit) return fail(exit.error());
  if (auto failure = cc_switch_install_failure(*exit)) return operation_failure(*failure);

  const ToolStatus last = detect_until_installed(detect_cc_switch_installation);
  if (!last.installed || trim(last.path).empty()) {
    return operation_failure("CC Switch 安装程序已结束，但没有找到程序文件。请检查安装日志：" + path_utf8(log));
  }
  OperationResult done = operation_success("CC Switch 安装成功。");
  done.detected = last;
  done.file = path_utf8(*package);
  return tools::verify_release_installed(std::move(done), release);
}

Result<OperationResult> uninstall_cc_switch_package() {
  if (!detect_cc_switch_installation().installed) return operation_success("CC Switch 当前未安装。");
  // msiexec runs elevated from the system folder as the system names it.
  const auto system = windows_system_folder();
  if (!system) return fail("无法确定 Windows 系统目录，未卸载 CC Switch。");

  auto code = msi_product_code("CC Switch*");
  if (!code) return fail(code.error());
  // The code goes to an elevated msiexec: anything but a braced GUID counts as none.
  if (!*code || !is_product_code(**code)) {
    return operation_failure("没有找到 CC Switch 的 MSI 卸载信息，请在 Windows“已安装的应用”中卸载。");
  }

  const fs::path msiexec = *system / "msiexec.exe";
  auto exit = run_elevated(msiexec, {"/x", **code, "/qn", "/norestart"}, settings().companions.installer_limit,
                           "CC Switch 卸载");
  if (!exit) return fail(exit.error());
  if (!cc_switch_uninstall_succeeded(*exit)) return operation_failure(cc_switch_uninstall_failure_text(*exit));

  const ToolStatus after = detect_cc_switch_installation();
  if (after.installed) return operation_failure("CC Switch 卸载后仍能检测到，请退出程序后重试。");
  OperationResult done = operation_success("CC Switch 已卸载。用户配置已保留。");
  done.detected = after;
  return done;
}

}  // namespace corvane::companions
