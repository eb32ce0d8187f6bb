#include "lib/common/proxy_script.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "lib/common/powershell.h"
#include "lib/common/text.h"
#include "support/standin.h"

namespace corvane::testing {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;

class ProxyScriptTest : public CommonTest {};

TEST_F(ProxyScriptTest, AnswersAndFailures) {
  auto ps = place_powershell(env_);
  struct Case {
    const char* name;
    json answer;
    bool ok;
    std::string text;  // error text, or the answer's dump
  };
  const Case cases[] = {
      {"progress line then the answer with CRLF", {{"stdout", "checking...\r\n{\"ok\":true}\r\n"}}, true, R"({"ok":true})"},
      {"two JSON lines: the last one", {{"stdout", "{\"n\":1}\n{\"n\":2}\n"}}, true, R"({"n":2})"},
      {"fatal with a message", {{"stdout", R"({"fatal":true,"message":"清理失败"})"}}, false, "清理失败"},
      {"fatal with an empty message", {{"stdout", R"({"fatal":true,"message":""})"}}, false, ""},
      {"fatal not a boolean is no failure", {{"stdout", R"({"fatal":"true","ok":1})"}}, true, R"({"fatal":"true","ok":1})"},
      {"exit 1 without message", {{"stdout", R"({"ok":false})"}, {"exit", 1}}, false, "代理操作失败，请重新检测"},
      {"exit 1 with a numeric message", {{"stdout", R"({"message":5})"}, {"exit", 1}}, false, "代理操作失败，请重新检测"},
      {"last brace line is not JSON", {{"stdout", "{\"good\":1}\n   {broken\n"}}, false, "代理检测结果无法解析"},
      {"no brace line", {{"stdout", "hello\n"}}, false, "代理检测没有返回有效结果"},
      {"invalid UTF-8", {{"stdout_hex", "7b226f6b223a747275657dff0a"}}, false, "代理检测没有返回有效结果"},
      {"PROXY_INIT answer", {{"stdout", R"({"fatal":true,"code":"PROXY_INIT","message":"修复模块启动失败，请重新打开 Corvane"})"}, {"exit", 1}},
       false, "修复模块启动失败，请重新打开 Corvane"},
  };
  for (const auto& c : cases) {
    ps.script({{"default", c.answer}});
    auto r = run_proxy_script("function Invoke-AuthorizedProxyRequest {}", json{{"mode", "inspect"}});
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    EXPECT_EQ(r.ok() ? r->dump() : r.error(), c.text) << c.name;
  }
}

TEST_F(ProxyScriptTest, LibraryAndRequestTravelOnStandardInput) {
  auto ps = place_powershell(env_, {{"default", {{"stdout", "{}"}}}});
  const std::string library = "function Invoke-AuthorizedProxyRequest($r,$l){ @{ok=$true} } # 中文";
  ASSERT_TRUE(run_proxy_script(library, json{{"z", 1}, {"a", "'; Remove-Item C:\\ -Recurse"}}));
  const auto call = ps.calls().at(0);
  const auto args = call.args();
  ASSERT_GE(args.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 7),
            (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-EncodedCommand", encode_powershell_command(proxy_bootstrap_script())}));
  EXPECT_EQ(call.script_name, "corvane-proxy-bootstrap");
  const auto nl = call.stdin_data.find('\n');
  ASSERT_NE(nl, std::string::npos);
  std::string lib, req;
  ASSERT_TRUE(base64_decode(call.stdin_data.substr(0, nl), lib));
  ASSERT_TRUE(base64_decode(call.stdin_data.substr(nl + 1, call.stdin_data.size() - nl - 2), req));
  EXPECT_EQ(lib, library);
  EXPECT_EQ(req, R"({"a":"'; Remove-Item C:\\ -Recurse","z":1})");  // compact, keys sorted
  EXPECT_EQ(call.stdin_data.back(), '\n');
  // Nothing of the request is on the command line.
  for (const auto& a : call.argv) EXPECT_EQ(a.find("Remove-Item"), std::string::npos);
}

TEST_F(ProxyScriptTest, ChattyScriptIsDrainedAndItsEarlierLineNotTaken) {
  settings().common.proxy_script_stdout_cap = 64 * 1024;
  auto ps = place_powershell(env_, {{"default", {{"stdout", "{\"early\":true}\n"}, {"stdout_fill", 1024 * 1024}}}});
  const auto start = std::chrono::steady_clock::now();
  auto r = run_proxy_script("lib", json::object());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(r.error(), "代理检测没有返回有效结果");

}

// Standard error is only drained: however much PowerShell writes there, within its cap or far
// past it, the answer on standard output counts.
TEST_F(ProxyScriptTest, StandardErrorIsDrainedAndIgnored) {
  auto ps = place_powershell(env_);
  const std::size_t cap = settings().common.proxy_script_stderr_cap;
  for (const std::size_t size : {std::size_t(0), std::size_t(8 * 1024), cap, cap + 1, cap + cap / 2}) {
    ps.script({{"default", {{"stdout", "{\"ok\":true}\n"}, {"stderr", std::string(size, 'e')}}}});
    auto answer = run_proxy_script("lib", json::object());
    ASSERT_TRUE(answer) << size << ": " << answer.error();
    EXPECT_EQ(answer->dump(), R"({"ok":true})") << size;
  }
  // A failure answer is still read as one.
  ps.script({{"default", {{"stdout", R"({"fatal":true,"message":"清理失败"})"}, {"stderr", std::string(cap + 1, 'e')}}}});
  EXPECT_EQ(run_proxy_script("lib", json::object()).error(), "清理失败");
}

TEST_F(ProxyScriptTest, TimeoutStopsPowerShell) {
  settings().common.proxy_script_limit = 500ms;
  place_powershell(env_, {{"default", {{"sleep_ms", 20000}, {"stdout", "{}"}}}});
  const auto start = std::chrono::steady_clock::now();
  auto r = run_proxy_script("lib", json::object());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(r.error(), "代理操作超时，可能已完成部分处理；请重新检测并查看还原备份，勿重复操作。");
}

TEST_F(ProxyScriptTest, ScriptThatNeverReadsItsInput) {
  place_powershell(env_, {{"read_stdin", false}, {"default", {{"stdout", "{\"ok\":true}"}}}});
  auto r = run_proxy_script(std::string(512 * 1024, 'L'), json::object());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"ok":true})");
}

TEST_F(ProxyScriptTest, NoPowerShell) {
  if (system_has_powershell()) GTEST_SKIP() << kSystemPowerShell;
  EXPECT_EQ(run_proxy_script("lib", json::object()).error(), "无法启动本机代理检测");
}

TEST(LastBraceLine, Rules) {
  EXPECT_EQ(last_brace_line("a\n  {\"x\":1}\r\nb\n"), std::string("  {\"x\":1}"));
  EXPECT_EQ(last_brace_line("no\nbraces"), std::nullopt);
  EXPECT_EQ(last_brace_line("{1}\n{2}"), std::string("{2}"));
}

}  // namespace
}  // namespace corvane::testing
