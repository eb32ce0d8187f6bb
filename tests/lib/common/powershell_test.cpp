#include "lib/common/powershell.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "lib/common/text.h"
#include "support/standin.h"

namespace corvane::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(PsQuote, DoublesEveryQuoteThatEndsALiteral) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"O'Brien's folder", "'O''Brien''s folder'"},
      {"", "''"},
      {"C:\\Program Files\\App", "'C:\\Program Files\\App'"},
      {"a\xE2\x80\x98" "b", "'a\xE2\x80\x98\xE2\x80\x98" "b'"},  // U+2018
      {"\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B", "'\xE2\x80\x99\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B'"},
      {"\xE2\x80\x9C", "'\xE2\x80\x9C'"},  // U+201C is a double quote: left alone
      {"$env:x `n", "'$env:x `n'"},
      {"bad\xFF" "byte", "'bad\xEF\xBF\xBD" "byte'"},
  };
  for (const auto& c : cases) {
    auto q = ps_quote(std::string_view(c.in));
    ASSERT_TRUE(q) << c.in;
    EXPECT_EQ(*q, c.want);
  }
  EXPECT_FALSE(ps_quote(std::string_view("a\0b", 3)));
}

TEST(EncodePowerShellCommand, Utf16LeBase64) {
  EXPECT_EQ(encode_powershell_command("dir"), "ZABpAHIA");
  EXPECT_EQ(encode_powershell_command("中"), base64_encode(std::string("\x2D\x4E", 2)));
  EXPECT_EQ(encode_powershell_command("\xF0\x9F\x98\x80"), base64_encode(std::string("\x3D\xD8\x00\xDE", 4)));
}

TEST(ScriptTag, NamesAndStrips) {
  const std::string s = tagged_script("corvane-x", "Get-Item x");
  EXPECT_EQ(s, "<# corvane-x #>Get-Item x");
  EXPECT_EQ(script_tag(s), "corvane-x");
  EXPECT_EQ(strip_script_tag(s), "Get-Item x");
  EXPECT_EQ(script_tag("Get-Item x"), "");
  EXPECT_EQ(strip_script_tag("Get-Item x"), "Get-Item x");
}

TEST(RunElevated, ScriptsQuoteProgramAndArguments) {
  auto inner = elevated_inner_script("C:\\Program Files\\App\\setup.exe", {"/S", "/D=C:\\x"});
  ASSERT_TRUE(inner);
  EXPECT_EQ(strip_script_tag(*inner),
            "$ErrorActionPreference='Stop'; $program='C:\\Program Files\\App\\setup.exe'; $arguments=@('/S','/D=C:\\x'); "
            "try { & $program @arguments; if($null -eq $LASTEXITCODE){exit 0}else{exit $LASTEXITCODE} } catch { "
            "Write-Error ($_ | Out-String); exit 1 }");
  auto outer = elevated_outer_script(*inner);
  ASSERT_TRUE(outer);
  EXPECT_NE(outer->find("-Verb RunAs -Wait -PassThru"), std::string::npos);
  EXPECT_NE(outer->find("'" + encode_powershell_command(*inner) + "'"), std::string::npos);
  EXPECT_NE(outer->find("exit 1223"), std::string::npos);
  EXPECT_FALSE(elevated_inner_script("C:\\x.exe", {std::string("a\0b", 3)}));
}

class PowerShellTest : public CommonTest {};

TEST_F(PowerShellTest, RunElevatedAnswersTheExitCode) {
  // (Exit codes are 8 bits here, so the declined prompt's 1223 cannot be staged; any code
  // passes through unchanged.)
  auto ps = place_powershell(env_, {{"rules", {{{"script", "corvane-elevate"}, {"exit", 42}}}}});
  auto declined = run_elevated("C:\\x\\setup.exe", {"/S"}, 10s, "Node.js");
  ASSERT_TRUE(declined) << declined.error();
  EXPECT_EQ(*declined, 42u);
  std::vector<StandinCall> calls;
  for (auto& c : ps.calls()) {
    if (c.script_name == "corvane-elevate") calls.push_back(c);
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args(), (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command", calls[0].script}));

  ps.script({{"rules", {{{"script", "corvane-elevate"}, {"exit", 0}, {"stdout", "ignored"}}}}});
  EXPECT_EQ(run_elevated("C:\\x\\setup.exe", {}, 10s, "Node.js").value(), 0u);
}

TEST_F(PowerShellTest, RunElevatedWithoutPowerShell) {
  if (system_has_powershell()) GTEST_SKIP() << kSystemPowerShell;
  auto r = run_elevated("C:\\x\\setup.exe", {}, 10s, "Git");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "启动 Git 安装程序失败：" + file_not_found_text());
}

TEST_F(PowerShellTest, RunPowerShellEncodedResults) {
  auto ps = place_powershell(env_);
  struct Case {
    const char* name;
    json answer;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"success is stdout, trimmed", {{"stdout", " closed \r\n"}, {"stderr", "noise"}}, true, "closed"},
      {"failure prefers stderr", {{"stdout", "out"}, {"stderr", " boom \n"}, {"exit", 1}}, false, "boom"},
      {"failure without stderr is stdout", {{"stdout", "only out"}, {"stderr", " \n"}, {"exit", 1}}, false, "only out"},
      {"failure with nothing is empty", {{"exit", 2}}, false, ""},
  };
  for (const auto& c : cases) {
    ps.script({{"default", c.answer}});
    auto r = run_powershell_encoded(tagged_script("corvane-test", "Get-Process"), 10s);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.text) << c.name;
  }
  const auto call = ps.calls().back();
  EXPECT_EQ(call.script, "<# corvane-test #>Get-Process");
  EXPECT_EQ(call.script_name, "corvane-test");
  const auto args = call.args();
  ASSERT_GE(args.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand"}));
}

TEST_F(PowerShellTest, RunPowerShellEncodedRunnerErrors) {
  if (!system_has_powershell()) {
    auto missing = run_powershell_encoded("x", 10s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "无法运行网络检查：" + file_not_found_text());
  }
  place_powershell(env_, {{"rules", {{{"script", "corvane-slow"}, {"sleep_ms", 10000}}}}});
  auto slow = run_powershell_encoded(tagged_script("corvane-slow", "Start-Sleep 30"), 1500ms);
  EXPECT_EQ(slow.error(), "无法运行网络检查：命令执行超过 1 秒，已自动终止");
}

TEST_F(PowerShellTest, FileProductVersion) {
  auto ps = place_powershell(env_);
  ps.script({{"rules", {{{"script", "corvane-product-version"}, {"stdout", "1.2.3.4\r\n"}}}}});
  EXPECT_EQ(file_product_version("C:\\it's\\node.exe"), "1.2.3.4");
  std::string script;
  for (auto& c : ps.calls()) {
    if (c.script_name == "corvane-product-version") script = c.script;
  }
  EXPECT_NE(script.find("Get-Item -LiteralPath 'C:\\it''s\\node.exe' -ErrorAction Stop"), std::string::npos);
  EXPECT_NE(script.find("if(!$v){$v=$item.VersionInfo.FileVersion}"), std::string::npos);

  ps.script({{"rules", {{{"script", "corvane-product-version"}, {"stdout", "1.0"}, {"exit", 1}}}}});
  EXPECT_EQ(file_product_version("C:\\x.exe"), "");
  settings().common.product_version_limit = 300ms;
  ps.script({{"rules", {{{"script", "corvane-product-version"}, {"stdout", "1.0"}, {"sleep_ms", 5000}}}}});
  EXPECT_EQ(file_product_version("C:\\x.exe"), "");
}

}  // namespace
}  // namespace corvane::testing
