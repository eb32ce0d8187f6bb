#include "lib/common/elevated_copy.h"

#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "platform/windows_security.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

bool is_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> machine_data_folder() {
  const fs::path& chosen = settings().common.test_machine_data;
  if (!chosen.empty()) return chosen;
  return platform::known_folder(platform::KnownFolder::ProgramData);
}

std::string admin_folder_text() {
  return "if(Test-Path -LiteralPath $corvaneBase){ $corvaneItem=Get-Item -LiteralPath $corvaneBase -Force; "
         "if(($corvaneItem.Attributes -band [IO.FileAttributes]::ReparsePoint) -or -not $corvaneItem.PSIsContainer){ "
         "$corvaneItem.Delete() } }; New-Item -ItemType Directory -Force -Path $corvaneBase | Out-Null; "
         "$corvaneAcl=New-Object Security.AccessControl.DirectorySecurity; $corvaneAcl.SetSecurityDescriptorSddlForm('" +
         platform::descriptor_sddl(platform::admin_only_folder_descriptor()) +
         "'); Set-Acl -LiteralPath $corvaneBase -AclObject $corvaneAcl; ";
}

Result<std::string> verified_copy_text(const VerifiedFile& file) {
  if (!is_digest(file.sha256)) return fail("安装包缺少有效的 SHA-256 校验值，未启动管理员任务");
  const auto machine = machine_data_folder();
  if (!machine) return fail(kNoProgramDataText);
  auto base = ps_quote(*machine / "Corvane");
  if (!base) return fail(base.error());
  auto source = ps_quote(file.path);
  if (!source) return fail(source.error());
  auto name = ps_quote(file.path.filename());
  if (!name) return fail(name.error());
  return "$corvaneBase=" + *base + "; $corvaneSource=" + *source + "; $corvaneDigest='" + ascii_lower(file.sha256) +
         "'; " + admin_folder_text() +
         "$corvaneRunFolder=Join-Path $corvaneBase ('run-' + [Guid]::NewGuid().ToString('N')); "
         "New-Item -ItemType Directory -Path $corvaneRunFolder -ErrorAction Stop | Out-Null; "
         "Set-Acl -LiteralPath $corvaneRunFolder -AclObject $corvaneAcl; "
         "$corvaneVerified=Join-Path $corvaneRunFolder " +
         *name +
         "; Copy-Item -LiteralPath $corvaneSource -Destination $corvaneVerified -ErrorAction Stop; "
         "if((Get-FileHash -Algorithm SHA256 -LiteralPath $corvaneVerified).Hash.ToLowerInvariant() -cne $corvaneDigest){ "
         "throw '安装包校验失败' }; ";
}

std::string verified_copy_cleanup_text() {
  return "if($corvaneRunFolder -and (Test-Path -LiteralPath $corvaneRunFolder)){ Remove-Item -LiteralPath "
         "$corvaneRunFolder -Recurse -Force -ErrorAction SilentlyContinue }; ";
}

Result<std::string> elevated_verified_script(std::string_view name, const VerifiedFile& file, std::string_view body) {
  auto copy = verified_copy_text(file);
  if (!copy) return fail(copy.error());
  return tagged_script(name, "$ErrorActionPreference='Stop'; $corvaneRunFolder=$null; $corvaneCode=1; try { " + *copy +
                                 "} catch { Write-Error ($_ | Out-String); " + verified_copy_cleanup_text() +
                                 "exit 3 }; try { " + std::string(body) +
                                 " } catch { Write-Error ($_ | Out-String); $corvaneCode=1 } finally { " +
                                 verified_copy_cleanup_text() + "}; exit $corvaneCode");
}

Result<std::string> elevated_verified_program_script(const VerifiedFile& file, const std::vector<std::string>& args) {
  std::string list;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto q = ps_quote(std::string_view(args[i]));
    if (!q) return fail(q.error());
    if (i > 0) list += ",";
    list += *q;
  }
  return elevated_verified_script("corvane-elevated-verified", file,
                                  "$arguments=@(" + list +
                                      "); & $corvaneVerified @arguments; if($null -eq $LASTEXITCODE){ $corvaneCode=0 } "
                                      "else { $corvaneCode=$LASTEXITCODE }");
}

Result<std::uint32_t> run_elevated_script(std::string_view inner_script, std::chrono::milliseconds limit,
                                          std::string_view label) {
  auto outer = elevated_outer_script(inner_script);
  if (!outer) return fail(outer.error());
  const RunResult result =
      run_command_with_timeout(powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command", *outer}, limit);
  if (!result) return fail("启动 " + std::string(label) + " 安装程序失败：" + result.error());
  return result->exit_code;
}

Result<std::uint32_t> run_elevated_verified(const VerifiedFile& file, const std::vector<std::string>& args,
                                            std::chrono::milliseconds limit, std::string_view label) {
  auto inner = elevated_verified_program_script(file, args);
  if (!inner) return fail(inner.error());
  return run_elevated_script(*inner, limit, label);
}

}  // namespace corvane
