#include "desktop/desktop_package_scripts.h"

#include <gtest/gtest.h>

#include "desktop/desktop_install.h"
#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "platform/process.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;

TEST(DesktopPackageScripts, PathsEnterOnlyAsLiterals) {
  // A Downloads file name may hold any quote PowerShell ends a literal at.
  const ElevatedLog log{utf8_path("C:\\Temp\\corvane-claude-ab’"), utf8_path("C:\\Temp\\corvane-claude-ab’\\o'k.log")};
  auto script = desktop_install_script(utf8_path("C:\\Users\\u\\Downloads\\claude-o’brien.msix"), log, false);
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(script_tag(*script), "claude-desktop-install");
  EXPECT_NE(script->find("Add-AppxPackage -Path 'C:\\Users\\u\\Downloads\\claude-o’’brien.msix'; "), std::string::npos);
  EXPECT_NE(script->find("WriteAllText('C:\\Temp\\corvane-claude-ab’’\\o''k.log', 'OK')"), std::string::npos);
  EXPECT_NE(script->find("Get-Item -LiteralPath 'C:\\Temp\\corvane-claude-ab’’' -Force"), std::string::npos);
  EXPECT_EQ(script->find("claude-o’brien"), std::string::npos);

  auto signature = desktop_signature_script(utf8_path("C:\\Users\\u\\Downloads\\claude-o’brien.msix"));
  ASSERT_TRUE(signature);
  EXPECT_NE(signature->find("Get-AuthenticodeSignature -LiteralPath 'C:\\Users\\u\\Downloads\\claude-o’’brien.msix'; "),
            std::string::npos);
  // A text holding NUL cannot be quoted and never reaches a script.
  EXPECT_FALSE(desktop_install_script(fs::path(std::string("a\0b.msix", 8)), log, false));
}

TEST(DesktopPackageScripts, InstallWritesItsOutcomeOnlyIntoThePlainLog) {
  const ElevatedLog log{"C:\\T\\d", "C:\\T\\d\\x.log"};
  auto install = desktop_install_script("C:\\p.msix", log, false);
  ASSERT_TRUE(install);
  const std::string body = strip_script_tag(*install);
  const std::string guard = body.substr(0, body.find("$ErrorActionPreference"));
  EXPECT_EQ(guard,
            "function Test-CorvaneLog { $folder = Get-Item -LiteralPath 'C:\\T\\d' -Force -ErrorAction SilentlyContinue; "
            "$file = Get-Item -LiteralPath 'C:\\T\\d\\x.log' -Force -ErrorAction SilentlyContinue; return (($folder -is "
            "[System.IO.DirectoryInfo]) -and ($file -is [System.IO.FileInfo]) -and -not ($folder.Attributes -band "
            "[System.IO.FileAttributes]::ReparsePoint) -and -not ($file.Attributes -band "
            "[System.IO.FileAttributes]::ReparsePoint)) }; ");
  EXPECT_EQ(body.substr(guard.size()),
            "$ErrorActionPreference = 'Stop'; try { ; Add-AppxPackage -Path 'C:\\p.msix'; if (Test-CorvaneLog) { "
            "[System.IO.File]::WriteAllText('C:\\T\\d\\x.log', 'OK') }; exit 0 } catch { if (Test-CorvaneLog) { "
            "[System.IO.File]::WriteAllText('C:\\T\\d\\x.log', ($_ | Out-String)) }; exit 1 }");

  auto switching = desktop_install_script("\\\\?\\C:\\p.msix", log, true);
  ASSERT_TRUE(switching);
  EXPECT_NE(switching->find("try { $package=Get-AppxPackage -Name 'Claude' -ErrorAction SilentlyContinue | Select-Object "
                            "-First 1; if($null -ne $package){ Stop-Process -Name 'Claude' -Force -ErrorAction "
                            "SilentlyContinue; Remove-AppxPackage -Package $package.PackageFullName }; Add-AppxPackage "
                            "-Path 'C:\\p.msix'; "),
            std::string::npos);

  auto removal = desktop_uninstall_script(log);
  ASSERT_TRUE(removal);
  EXPECT_EQ(script_tag(*removal), "claude-desktop-uninstall");
  EXPECT_NE(removal->find("try { $package=Get-AppxPackage -Name 'Claude' -ErrorAction SilentlyContinue | Select-Object "
                          "-First 1; if($null -ne $package){Remove-AppxPackage -Package $package.PackageFullName}; if "
                          "(Test-CorvaneLog) { [System.IO.File]::WriteAllText('C:\\T\\d\\x.log', 'OK') }; exit 0 }"),
            std::string::npos);
  EXPECT_EQ(removal->find("Stop-Process"), std::string::npos);
}

TEST(DesktopPackageScripts, LauncherElevatesTheEncodedScript) {
  testing::TempEnv env;
  env.set("WINDIR", "C:\\Elsewhere");
  // The system folder's own powershell.exe, its path entering as a literal.
  env.set_system_folder(env.root() / "Win'dows" / "System32");
  auto launcher = desktop_launcher_script("QUJD");
  ASSERT_TRUE(launcher);
  std::string program = path_utf8(env.root() / "Win'dows" / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe");
  program.replace(program.find('\''), 1, "''");
  EXPECT_EQ(strip_script_tag(*launcher),
            "try { $process = Start-Process -FilePath '" + program + "' -Verb RunAs -Wait -PassThru -ArgumentList "
            "'-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand QUJD'; exit $process.ExitCode } catch "
            "{ exit 1223 }");
}

TEST(DesktopPackageScripts, SignerMustBeThePublisherExactly) {
  auto script = desktop_signature_script("C:\\p.msix");
  ASSERT_TRUE(script);
  // Status Valid and the common name or the organisation, each one attribute, compared
  // case-sensitively and whole: "Anthropic, PBC Fans" no longer passes.
  EXPECT_NE(script->find("$commonName=Get-SignerAttribute $signature.SignerCertificate '2.5.4.3'"), std::string::npos);
  EXPECT_NE(script->find("$organisation=Get-SignerAttribute $signature.SignerCertificate '2.5.4.10'"), std::string::npos);
  EXPECT_NE(script->find("if($signature.Status -ne 'Valid' -or ($commonName -cne 'Anthropic, PBC' -and $organisation "
                         "-cne 'Anthropic, PBC')) {throw ('signature validation failed: ' + $signature.Status + ' / ' + "
                         "$subject)}"),
            std::string::npos);
  EXPECT_EQ(script->find("-notlike"), std::string::npos);
  EXPECT_NE(script->find("CertGetNameStringW($certificate.Handle, 3, 0, $oid"), std::string::npos);
}

TEST(DesktopPackageScripts, PlainPathText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\\\\?\\UNC\\server\\share\\c.msix", "\\\\server\\share\\c.msix"},
      {"\\\\?\\C:\\x\\c.msix", "C:\\x\\c.msix"},
      {"C:\\x\\c.msix", "C:\\x\\c.msix"},
      {"\\\\server\\share", "\\\\server\\share"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_path_text(c.in), c.out) << c.in;
}

TEST(DesktopPackageScripts, ExitCodesAndLogsBecomeResults) {
  const std::string no_detail = "。管理员安装器没有返回详细信息，请确认 Windows 管理员确认框中选择了“是”，然后重试。";
  struct Case {
    std::uint32_t code;
    const char* log;
    std::string install;
    std::string removal;
  } cases[] = {
      {1223, "whatever", "已取消管理员授权，Claude Desktop 尚未安装。请在安装程序的 Windows 弹窗中选择“是”。",
       "已取消管理员授权，Claude Desktop 尚未卸载。"},
      {1, "  Add-AppxPackage : Deployment failed\r\n", "Claude Desktop 安装失败：Add-AppxPackage : Deployment failed",
       "Claude Desktop 卸载失败：Add-AppxPackage : Deployment failed"},
      {5, "", "Claude Desktop 安装失败，系统返回 5" + no_detail, "Claude Desktop 卸载失败（系统代码 5）。"},
      {1, " \n ", "Claude Desktop 安装失败，系统返回 1" + no_detail, "Claude Desktop 卸载失败（系统代码 1）。"},
      {3221225477u, "", "Claude Desktop 安装失败，系统返回 3221225477" + no_detail,
       "Claude Desktop 卸载失败（系统代码 3221225477）。"},
  };
  for (const auto& c : cases) {
    OperationResult install = install_exit_failure(c.code, c.log);
    EXPECT_FALSE(install.ok);
    EXPECT_EQ(install.message, c.install) << c.code;
    EXPECT_EQ(install.stderr_text, c.install);
    OperationResult removal = uninstall_exit_failure(c.code, c.log);
    EXPECT_EQ(removal.message, c.removal) << c.code;
    EXPECT_EQ(removal.stderr_text, c.removal);
  }
}

}  // namespace
}  // namespace corvane
