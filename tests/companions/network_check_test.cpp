// The network check around a stand-in PowerShell, with CC Switch's state merged in.
#include "companion_support.h"
#include "companions/companion_scripts.h"
#include "companions/network_check.h"
#include "lib/common/powershell.h"
#include "platform/socket.h"
#include "support/headless_app.h"

namespace corvane::companions {
namespace {
namespace fs = std::filesystem;
using corvane::testing::Standin;
using corvane::testing::write_file;
using nlohmann::json;
using test::calls_named;

// Nine keys, none of them CC Switch's, and an issueCount of 2: a merged count of 3 shows that CC
// Switch added an issue, and 2 shows that it added none.
const json kQuiet = {{"windowsProxy", false}, {"winHttpProxy", false}, {"environmentProxyCount", 0},
                     {"claudeProxyCount", 1}, {"gitProxyCount", 0}, {"proxyProcesses", json::array()},
                     {"reachable", nullptr}, {"backupAvailable", false}, {"issueCount", 2}};

class NetworkCheck : public test::CompanionTest {
 protected:
  // The JSON comes after a line of other output and ends in CRLF, so every test that uses this
  // also checks that the report is found among the script's other lines.
  void script_answers(const json& answer) {
    ps_.script({{"rules", {{{"script", "corvane-network-check"}, {"stdout", "warming up\n" + answer.dump() + "\r\n"}}}}});
  }
};

TEST_F(NetworkCheck, TheFixedScriptWithTheBackupPathAsItsOneLiteral) {
  // The apostrophe tests the quoting: inside a single-quoted PowerShell string it must be doubled,
  // so O'Brien has to arrive as O''Brien or the literal would end early.
  env_.set("LOCALAPPDATA", (env_.root() / "O'Brien/Local").string());
  script_answers(kQuiet);
  ASSERT_TRUE(inspect_network_state());
  const auto runs = calls_named(ps_, "corvane-network-check");
  ASSERT_EQ(runs.size(), 1u);
  const auto args = runs[0].args();
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[4], "-EncodedCommand");
  const std::string fixed(network_check_ps1());
  const std::string literal = "'" + (env_.root() / "O''Brien/Local").string() + "\\Corvane\\network-repair\\backup.json'";
  const auto marker = fixed.find("{{BACKUP}}");
  ASSERT_NE(marker, std::string::npos);
  // A second placeholder would stay unfilled in the expected text below, which replaces just one.
  EXPECT_EQ(fixed.find("{{BACKUP}}", marker + 1), std::string::npos);
  // Comparing the whole script shows that nothing but the placeholder changed; 10 is the length of
  // {{BACKUP}}.
  EXPECT_EQ(runs[0].script, fixed.substr(0, marker) + literal + fixed.substr(marker + 10));
}

TEST_F(NetworkCheck, CcSwitchIsMergedAndCounted) {
  script_answers(kQuiet);
  const json got = inspect_network_state().value();
  EXPECT_EQ(got["issueCount"], 3);  // CC Switch not installed: one more
  EXPECT_EQ(got["ccSwitchInstalled"], false);
  EXPECT_EQ(got["ccSwitchPort"], 15721);
  EXPECT_EQ(got["claudeProxyCount"], 1);
  EXPECT_EQ(got.size(), kQuiet.size() + 8);

  // A script issueCount that is not a non-negative integer counts 0; CC Switch's fields win.
  for (const json& count : {json(-1), json(2.5), json("3"), json()}) {
    json report = kQuiet;
    // A null stands for a report without the key. In all four cases the count starts at 0 and the
    // missing CC Switch adds 1, even though its port is open.
    if (count.is_null()) report.erase("issueCount"); else report["issueCount"] = count;
    report["ccSwitchPort"] = 1;
    const json merged = merge_network_report(report, {{"ccSwitchInstalled", false}, {"ccSwitchPortOpen", true}, {"ccSwitchPort", 15721}});
    EXPECT_EQ(merged["issueCount"], 1) << count.dump();
    EXPECT_EQ(merged["ccSwitchPort"], 15721);
  }
  // For an installed CC Switch the port decides: open leaves 2, closed gives 3.
  EXPECT_EQ(merge_network_report(kQuiet, {{"ccSwitchInstalled", true}, {"ccSwitchPortOpen", true}})["issueCount"], 2);
  EXPECT_EQ(merge_network_report(kQuiet, {{"ccSwitchInstalled", true}, {"ccSwitchPortOpen", false}})["issueCount"], 3);
}

TEST_F(NetworkCheck, InstalledWithItsPortOpenAddsNothing) {
  platform::Socket listener;
  // Port 0 lets the system pick a free port, read back below. The listener has to stay open until
  // the command has answered, or the port would count as closed.
  ASSERT_FALSE(platform::listen_loopback(0, 4, listener));
  std::uint16_t bound = 0;
  ASSERT_FALSE(platform::local_port(listener, bound));
  const int port = bound;

  const auto root = set_install_root();
  Standin::place(root / "CC Switch/cc-switch.exe");
  write_file(cc_db(), "any");
  Standin::place(root / "NodeJS/node.exe", {{"default", {{"stdout", json{{"port", port}}.dump()}}}});
  script_answers(kQuiet);
  corvane::testing::HeadlessApp app;
  const json got = app.value("inspect_network_connection");
  platform::close_socket(listener);
  EXPECT_EQ(got["ccSwitchInstalled"], true);
  EXPECT_EQ(got["ccSwitchPortOpen"], true);
  EXPECT_EQ(got["ccSwitchPort"], port);
  EXPECT_EQ(got["issueCount"], 2);
}

TEST_F(NetworkCheck, FailureTexts) {
  ps_.script({{"rules", {{{"script", "corvane-network-check"}, {"stdout", "no answer\n"}}}}});
  EXPECT_EQ(inspect_network_state().error(), "网络检查没有返回结果");
  ps_.script({{"rules", {{{"script", "corvane-network-check"}, {"stdout", "{broken\n"}}}}});
  // Only the start is compared, because the rest is the JSON library's own wording.
  EXPECT_EQ(inspect_network_state().error().rfind("无法解析网络检查结果：[json.exception.parse_error", 0), 0u);
  settings().companions.network_check_limit = std::chrono::milliseconds(1000);
  ps_.script({{"rules", {{{"script", "corvane-network-check"}, {"sleep_ms", 4000}, {"stdout", "{}"}}}}});
  EXPECT_EQ(inspect_network_state().error(), "无法运行网络检查：命令执行超过 1 秒，已自动终止");
}

}  // namespace
}  // namespace corvane::companions
