#include "desktop/desktop_package_scripts.h"

#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "lib/common/text.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSwitchRemoval =
    "$package=Get-AppxPackage -Name 'Claude' -ErrorAction SilentlyContinue | Select-Object -First 1; "
    "if($null -ne $package){ Stop-Process -Name 'Claude' -Force -ErrorAction SilentlyContinue; "
    "Remove-AppxPackage -Package $package.PackageFullName }";

// The script's work, then its outcome written into the log: "OK", or the caught error's text.
// It writes only while the log is still the plain file the program made, in a plain folder.
Result<std::string> logged_script(std::string_view name, std::string_view work, const ElevatedLog& log) {
  auto dir = ps_quote(log.folder);
  if (!dir) return fail(dir.error());
  auto file = ps_quote(log.file);
  if (!file) return fail(file.error());
  const std::string write_ok = "if (Test-CorvaneLog) { [System.IO.File]::WriteAllText(" + *file + ", 'OK') }";
  const std::string write_error =
      "if (Test-CorvaneLog) { [System.IO.File]::WriteAllText(" + *file + ", ($_ | Out-String)) }";
  return tagged_script(
      name, "function Test-CorvaneLog { $folder = Get-Item -LiteralPath " + *dir +
                " -Force -ErrorAction SilentlyContinue; $file = Get-Item -LiteralPath " + *file +
                " -Force -ErrorAction SilentlyContinue; return (($folder -is [System.IO.DirectoryInfo]) -and "
                "($file -is [System.IO.FileInfo]) -and -not ($folder.Attributes -band "
                "[System.IO.FileAttributes]::ReparsePoint) -and -not ($file.Attributes -band "
                "[System.IO.FileAttributes]::ReparsePoint)) }; $ErrorActionPreference = 'Stop'; try { " +
                std::string(work) + "; " + write_ok + "; exit 0 } catch { " + write_error + "; exit 1 }");
}

}  // namespace

std::string plain_path_text(const fs::path& path) {
  std::string text = utf8_lossy(path_utf8(path));
  if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + text.substr(8);
  if (text.starts_with("\\\\?\\")) return text.substr(4);
  return text;
}

Result<std::string> desktop_install_script(const fs::path& package, const ElevatedLog& log, bool switching) {
  auto quoted = ps_quote(std::string_view(plain_path_text(package)));
  if (!quoted) return fail(quoted.error());
  std::string work = std::string(switching ? kSwitchRemoval : "") + "; Add-AppxPackage -Path " + *quoted;
  return logged_script("claude-desktop-install", work, log);
}

Result<std::string> desktop_uninstall_script(const ElevatedLog& log) {
  return logged_script("claude-desktop-uninstall",
                       "$package=Get-AppxPackage -Name 'Claude' -ErrorAction SilentlyContinue | Select-Object -First 1; "
                       "if($null -ne $package){Remove-AppxPackage -Package $package.PackageFullName}",
                       log);
}

Result<std::string> desktop_launcher_script(std::string_view encoded_script) {
  auto program = ps_quote(powershell_exe());
  if (!program) return fail(program.error());
  return tagged_script("claude-desktop-launcher",
                       "try { $process = Start-Process -FilePath " + *program +
                           " -Verb RunAs -Wait -PassThru -ArgumentList '-NoProfile -NonInteractive -ExecutionPolicy "
                           "Bypass -EncodedCommand " +
                           std::string(encoded_script) + "'; exit $process.ExitCode } catch { exit 1223 }");
}

Result<std::string> desktop_signature_script(const fs::path& package) {
  auto path = ps_quote(package);
  if (!path) return fail(path.error());
  auto publisher = ps_quote(std::string_view(kDesktopPublisher));
  if (!publisher) return fail(publisher.error());
  // The common name and the organisation are each read as one attribute of the subject, so a
  // subject that merely contains the publisher's name does not pass.
  return tagged_script(
      "claude-desktop-signature",
      "$ErrorActionPreference='Stop'; Add-Type -Namespace Corvane -Name SignerName -MemberDefinition "
      "'[DllImport(\"crypt32.dll\", CharSet = CharSet.Unicode)] public static extern int CertGetNameStringW(IntPtr "
      "context, uint type, uint flags, [MarshalAs(UnmanagedType.LPStr)] string oid, System.Text.StringBuilder name, "
      "int size);'; function Get-SignerAttribute($certificate, $oid) { $name = New-Object System.Text.StringBuilder "
      "1024; [void][Corvane.SignerName]::CertGetNameStringW($certificate.Handle, 3, 0, $oid, $name, $name.Capacity); "
      "return $name.ToString() }; $signature=Get-AuthenticodeSignature -LiteralPath " +
          *path +
          "; $subject=if($null -ne $signature.SignerCertificate){$signature.SignerCertificate.Subject}else{''}; "
          "$commonName=''; $organisation=''; if($null -ne $signature.SignerCertificate){ "
          "$commonName=Get-SignerAttribute $signature.SignerCertificate '2.5.4.3'; "
          "$organisation=Get-SignerAttribute $signature.SignerCertificate '2.5.4.10' }; "
          "if($signature.Status -ne 'Valid' -or ($commonName -cne " +
          *publisher + " -and $organisation -cne " + *publisher +
          ")) {throw ('signature validation failed: ' + $signature.Status + ' / ' + $subject)}");
}

}  // namespace corvane
