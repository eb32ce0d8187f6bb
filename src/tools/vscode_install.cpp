#include "tools/vscode_install.h"

#include <system_error>

#include "lib/common/download.h"
#include "lib/common/http_client.h"
#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "tools/release_lookup.h"
#include "tools/tool_catalogue.h"
#include "tools/user_environment.h"

namespace corvane::tools {
namespace fs = std::filesystem;

namespace {

struct Installer {
  fs::path path;
  std::string note;
};

Result<Installer> obtain_installer(const HttpClient& client, const fs::path& target,
                                   const std::optional<SoftwareRelease>& release) {
  if (release) {
    auto got = download_release_package(*release);
    if (!got) return fail(got.error());
    return Installer{*got, "已从后台配置的腾讯 COS 下载安装包"};
  }
  const ToolSettings& s = settings().tools;
  const fs::path cache = target.parent_path() / "cache" / utf8_path(s.vscode_package.file_name);
  const std::string storage = "https://" + settings().models.object_storage_host + s.vscode_package.url_path;
  auto first = download_verified(client, storage, cache, s.vscode_package.sha256);
  if (first) return Installer{first->path, first->reused ? "已复用本机缓存" : "已从腾讯 COS 下载"};
  const std::string vendor = "https://" + s.vscode_update_host + s.vscode_update_path;
  auto second = download_verified(client, vendor, cache, s.vscode_package.sha256);
  if (second) return Installer{second->path, "腾讯 COS 下载失败，已从微软官网下载同版本安装包"};
  return fail("VS Code 下载失败\n腾讯 COS：" + first.error() + "\n微软官网：" + second.error());
}

Status check_signature(const fs::path& installer) {
  auto script = vscode_signature_script(installer);
  if (!script) return fail("VS Code 微软数字签名检查失败，已停止安装：" + script.error());
  auto run = run_command_with_timeout(powershell_exe(),
                                      {"-NoProfile", "-NonInteractive", "-EncodedCommand", encode_powershell_command(*script)},
                                      settings().tools.vscode_signature_limit);
  if (!run) return fail("VS Code 微软数字签名检查失败，已停止安装：" + run.error());
  if (run->exit_code != 0) {
    OutputText text = output_text(run.value());
    return fail("VS Code 安装包微软数字签名无效，已停止安装\n" + text.out + "\n" + text.err);
  }
  return {};
}

Status run_installer(const fs::path& installer, const fs::path& target) {
  if (auto s = platform::make_executable(installer); !s) return fail("VS Code 安装未完成，安装包已保留供重试：" + s.error());
  auto run = run_command_with_timeout(installer, vscode_installer_switches(target), settings().tools.vscode_installer_limit);
  if (!run) return fail("VS Code 安装未完成，安装包已保留供重试：" + run.error());
  if (run->exit_code != 0) {
    OutputText text = output_text(run.value());
    return fail("VS Code 官方安装包执行失败\n" + text.out + "\n" + text.err);
  }
  return {};
}

}  // namespace

std::vector<std::string> vscode_installer_switches(const fs::path& target) {
  return {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/MERGETASKS=desktopicon,!runcode", "/DIR=" + path_utf8(target)};
}

Result<std::string> vscode_signature_script(const fs::path& installer) {
  auto quoted = ps_quote(installer);
  if (!quoted) return fail(quoted.error());
  return tagged_script("corvane-vscode-signature", R"PS(
$ErrorActionPreference = 'Stop'
Import-Module (Join-Path $PSHOME 'Modules\Microsoft.PowerShell.Security')
$signature = Get-AuthenticodeSignature -LiteralPath )PS" + *quoted + R"PS(
$signer = $signature.SignerCertificate
if ($signature.Status -ne 'Valid' -or $null -eq $signer -or $signer.GetNameInfo([System.Security.Cryptography.X509Certificates.X509NameType]::SimpleName, $false) -cne 'Microsoft Corporation') {
  throw ('Microsoft signature validation failed: ' + $signature.Status)
}
)PS");
}

const std::string& vscode_shortcut_script() {
  static const std::string s = tagged_script("corvane-vscode-shortcut", R"PS(
$ErrorActionPreference = 'Stop'
$code = [string]$env:CORVANE_VSCODE
$desktop = [Environment]::GetFolderPath('Desktop')
if ([string]::IsNullOrEmpty($desktop)) { throw 'Desktop folder not found' }
$path = Join-Path $desktop 'Visual Studio Code.lnk'
$shell = New-Object -ComObject WScript.Shell
$link = $shell.CreateShortcut($path)
$link.TargetPath = $code
$link.WorkingDirectory = Split-Path -Parent $code
$link.IconLocation = $code + ',0'
$link.Description = 'Visual Studio Code'
$link.Save()
[Console]::OutputEncoding = [Text.Encoding]::UTF8
Write-Output $path
)PS");
  return s;
}

Result<std::string> create_vscode_shortcut() {
  std::optional<fs::path> code;
  for (const fs::path& candidate : tool_candidate_paths("vscode")) {
    std::error_code ec;
    // The shortcut starts what it points at: a Code.exe another account could change is skipped.
    if (equals_ci(path_utf8(candidate.filename()), "code.exe") && fs::exists(candidate, ec) &&
        runnable_candidate(candidate)) {
      code = candidate;
      break;
    }
  }
  if (!code) return fail("VS Code 已安装，但未找到 Code.exe，无法创建桌面快捷方式");
  RunOptions options;
  options.env = {{"CORVANE_VSCODE", code->string()}};
  auto run = run_command_with_timeout(powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command", vscode_shortcut_script()},
                                      settings().tools.user_env_script_limit, options);
  if (!run) return fail("创建 VS Code 桌面快捷方式失败：" + run.error());
  OutputText text = output_text(run.value());
  if (run->exit_code != 0) return fail("创建 VS Code 桌面快捷方式失败：" + text.err);
  std::size_t last = text.out.rfind('\n');
  std::string line = last == std::string::npos ? text.out : text.out.substr(last + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Result<std::string> install_vscode_setup(const fs::path& target, const std::optional<SoftwareRelease>& release) {
  HttpClientOptions options = shared_client_options();
  options.user_agent = "Corvane";
  options.connect_timeout = std::chrono::seconds(15);
  options.request_timeout = std::chrono::seconds(600);
  auto client = HttpClient::create(options);
  if (!client) return fail(client.error());
  auto installer = obtain_installer(**client, target, release);
  if (!installer) return fail(installer.error());
  if (auto s = check_signature(installer->path); !s) return fail(s.error());
  if (auto s = run_installer(installer->path, target); !s) return fail(s.error());
  if (auto s = add_user_path(target / "bin"); !s) return fail(s.error());
  auto shortcut = create_vscode_shortcut();
  if (!shortcut) return fail(shortcut.error());
  return installer->note + "，已完成 SHA-256 和微软数字签名校验，并静默安装 VS Code\n桌面快捷方式：" + *shortcut;
}

}  // namespace corvane::tools
