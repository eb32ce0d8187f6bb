#include "lib/common/elevation_functions.h"

#include <cctype>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ElevationFunctions, DefinesTheFourFunctionsFirstTheAdministratorTest) {
  std::string_view text = elevation_functions_script();
  EXPECT_TRUE(text.starts_with("function Test-ProxyAdministrator {")) << text.substr(0, 60);
  for (const char* name : {"Test-ProxyAdministrator", "Invoke-ProxyMutationWorker", "Get-ElevatedProxyBootstrap",
                           "Invoke-AuthorizedProxyRequest"})
    EXPECT_EQ(count_of(text, std::string("function ") + name + " {"), 1u) << name;
  // Only the library before it defines these.
  for (const char* name : {"Set-ProxyStage", "Get-ProxyFailure", "Invoke-ProxyRequest"})
    EXPECT_EQ(count_of(text, std::string("function ") + name), 0u) << name;
}

TEST(ElevationFunctions, FixedAnswersAndNames) {
  std::string text(elevation_functions_script());
  const std::pair<const char*, const char*> records[] = {
      {"PROXY_SYSTEM_FOLDER", "无法确定 Windows 系统目录，已停止提权操作"},
      {"PROXY_ELEVATION_CONNECT", "管理员进程连接超时，未发送清理任务，请重试"},
      {"PROXY_WORKER_TIMEOUT", "管理员任务仍未返回，请稍后重新检测；不要重复清理"},
      {"PROXY_IDENTITY", "授权账号与当前用户不同，请用原账号的管理员权限重试"},
      {"PROXY_WORKER", "管理员处理进程未完成，请重新检测确认状态"},
  };
  for (auto [code, message] : records) {
    SCOPED_TRACE(code);
    std::regex record(std::string("fatal = \\$true; code = '") + code + "'; (stage = '[a-z]+'; )?message = '" + message + "'");
    EXPECT_TRUE(std::regex_search(text, record));
  }
  EXPECT_NE(text.find("'corvane-proxy-' + [Guid]::NewGuid().ToString('N')"), std::string::npos);
  EXPECT_NE(text.find("'Local\\CorvaneProxyCleanup-' + $ExpectedSid"), std::string::npos);
  EXPECT_NE(text.find("'S-1-5-18', 'S-1-5-32-544'"), std::string::npos);
  // The elevated PowerShell lies in the system folder as the system names it, never one that a
  // variable (a user's own WINDIR or SystemRoot) names.
  EXPECT_NE(text.find("$system = [Environment]::SystemDirectory"), std::string::npos);
  EXPECT_NE(text.find("Join-Path $system 'WindowsPowerShell\\v1.0\\powershell.exe'"), std::string::npos);
  for (const char* variable : {"WINDIR", "SystemRoot"}) EXPECT_EQ(text.find(variable), std::string::npos) << variable;
  for (const char* placeholder : {"__PIPE__", "__NONCE__", "__SHA256__", "__SID__"})
    EXPECT_GE(count_of(text, placeholder), 2u) << placeholder;
}

TEST(ElevationFunctions, NoRequestValueBecomesScript) {
  std::string_view text = elevation_functions_script();
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(count_of(lower, "invoke-expression"), 0u);
  EXPECT_FALSE(std::regex_search(lower, std::regex("(^|[^a-z-])iex([^a-z-]|$)")));
  // One dot-source, in the elevated worker, after the digest check of what arrived.
  ASSERT_EQ(count_of(text, "[ScriptBlock]::Create"), 1u);
  EXPECT_LT(text.find("'payload digest'"), text.find("[ScriptBlock]::Create"));
}

TEST(ElevationFunctions, SystemFolderIsCheckedBeforeThePipeIsMade) {
  std::string_view text = elevation_functions_script();
  std::size_t check = text.find("'PROXY_SYSTEM_FOLDER'");
  ASSERT_NE(check, std::string_view::npos);
  EXPECT_LT(check, text.find("New-Object System.IO.Pipes.NamedPipeServerStream"));
  EXPECT_LT(check, text.find("Start-Process"));
  // Already elevated: in place, before any of that.
  EXPECT_LT(text.find("return Invoke-ProxyMutationWorker $Request $sid"), check);
  // The pattern the text uses for an absolute folder.
  std::regex absolute(R"(^(?:[A-Za-z]:\\|\\\\[^\\]))");
  for (auto [folder, ok] : {std::pair{"C:\\Windows", true}, {"\\\\server\\share", true}, {"\\Windows", false},
                            {"Windows", false}, {"C:Windows", false}, {"", false}})
    EXPECT_EQ(std::regex_search(folder, absolute), ok) << folder;
  EXPECT_NE(text.find(R"('\A(?:[A-Za-z]:\\|\\\\[^\\])')"), std::string_view::npos);
}

}  // namespace
}  // namespace corvane
