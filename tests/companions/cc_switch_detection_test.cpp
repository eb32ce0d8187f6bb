// Finding CC Switch and Clash Verge, and CC Switch's running test, stop and start.
#include <chrono>

#include "companion_support.h"
#include "companions/cc_switch.h"
#include "companions/companion_install.h"
#include "lib/common/powershell.h"
#include "lib/handlers/companion_handlers.h"
#include "support/headless_app.h"

namespace corvane::companions {
namespace {
namespace fs = std::filesystem;
using corvane::testing::Standin;
using corvane::testing::TempEnv;
using corvane::testing::write_file;
using nlohmann::json;
using test::calls_named;

class Detection : public test::CompanionTest {
 protected:
  // The query answers `stdout`; the version read answers `version`.
  void answers(const std::string& query_stdout, const std::string& version = "3.21.0") {
    ps_.script({{"rules",
                 {{{"script", "cc-switch-uninstall-query"}, {"stdout", query_stdout}},
                  {{"script", "clash-verge-uninstall-query"}, {"stdout", query_stdout}},
                  {{"script", "corvane-product-version"}, {"stdout", version}}}}});
  }
  ToolStatus status(bool installed, const std::string& version, const std::string& path) {
    return ToolStatus{"cc-switch", installed, version, path};
  }
};

void expect_status(const ToolStatus& got, ToolStatus want) {
  if (!want.path.empty()) want.path = test::shown_path(utf8_path(want.path));
  EXPECT_EQ(to_json(got).dump(), to_json(want).dump());
}

TEST_F(Detection, CandidatesInOrderBeforeTheRegistry) {
  answers("|" + (env_.root() / "registry.exe").string());
  write_file(env_.root() / "registry.exe", "x");
  const auto root = set_install_root();
  const auto local = env_.localappdata() / "Programs/CC Switch/cc-switch.exe";
  write_file(local, "x");
  expect_status(detect_cc_switch_installation(), status(true, "3.21.0", local.string()));

  // The install root beats LOCALAPPDATA\Programs; its second name counts too.
  write_file(root / "CC Switch/CC Switch.exe", "x");
  expect_status(detect_cc_switch_installation(), status(true, "3.21.0", (root / "CC Switch/CC Switch.exe").string()));
  // Only the hit had its version read, and the registry was never asked.
  EXPECT_TRUE(calls_named(ps_, "cc-switch-uninstall-query").empty());
  EXPECT_EQ(calls_named(ps_, "corvane-product-version").size(), 2u);
  const std::string script = calls_named(ps_, "corvane-product-version").back().script;
  EXPECT_NE(script.find(test::shown_path(root / "CC Switch/CC Switch.exe")), std::string::npos) << script;
}

TEST_F(Detection, FoldersLinksAndUnreadableVersions) {
  answers("", "");
  const auto programs = env_.localappdata() / "Programs/CC Switch";
  fs::create_directories(programs / "cc-switch.exe");  // a folder of that name
  write_file(env_.root() / "elsewhere.exe", "x");
  if (corvane::testing::makes_symbolic_links()) {  // Wine makes none: the folder case alone
    fs::create_symlink(env_.root() / "elsewhere.exe", programs / "CC Switch.exe");
  }
  const auto plain = env_.localappdata() / "CC Switch/CC Switch.exe";
  write_file(plain, "x");
  // Both entries of the Programs folder are skipped; the version cannot be read.
  expect_status(detect_cc_switch_installation(), status(true, "", plain.string()));
}

TEST_F(Detection, UnsetOrRelativeBasesGiveNoCandidates) {
  answers("");
  const auto cwd = fs::current_path();
  fs::create_directories(env_.root() / "cwd/Programs/CC Switch");
  fs::create_directories(env_.root() / "cwd/CC Switch");
  write_file(env_.root() / "cwd/Programs/CC Switch/cc-switch.exe", "x");
  write_file(env_.root() / "cwd/CC Switch/cc-switch.exe", "x");
  fs::current_path(env_.root() / "cwd");
  env_.set("LOCALAPPDATA", std::nullopt);
  env_.set("ProgramFiles", "");
  env_.set("ProgramFiles(x86)", "relative");
  write_file(env_.appdata() / "Corvane/install-root.txt", "relative-root");
  const auto found = cc_switch_candidates();
  const ToolStatus got = detect_cc_switch_installation();
  fs::current_path(cwd);
  EXPECT_TRUE(found.empty());
  expect_status(got, status(false, "3.20.2", ""));
}

TEST_F(Detection, QueryAnswers) {
  const auto exe = env_.root() / "reg/CC Switch/cc-switch.exe";
  write_file(exe, "x");
  const auto only_upper = env_.root() / "upper";
  write_file(only_upper / "CC Switch.exe", "x");
  struct Case {
    std::string answer;
    ToolStatus want;
  };
  const std::vector<Case> cases = {
      {"3.19.0|" + exe.string(), status(true, "3.19.0", exe.string())},
      {"|" + exe.string(), status(true, "3.20.2", exe.string())},
      {"  3.19.0 | " + exe.string() + " \r\n", status(true, "3.19.0", exe.string())},
      {exe.string(), status(true, "3.20.2", exe.string())},  // no bar: the whole answer is the path
      {"|" + exe.parent_path().string(), status(true, "3.20.2", exe.string())},
      {"2.0|" + only_upper.string(), status(true, "2.0", (only_upper / "CC Switch.exe").string())},
      {"3.19.0|" + (env_.root() / "gone.exe").string(), status(false, "3.20.2", "")},
      {"3.19.0|relative/cc-switch.exe", status(false, "3.20.2", "")},
      {"", status(false, "3.20.2", "")},
  };
  for (const auto& c : cases) {
    answers(c.answer);
    SCOPED_TRACE(c.answer);
    expect_status(detect_cc_switch_installation(), c.want);
  }
  // The query ran with -Command and the publisher key as a literal.
  const auto runs = calls_named(ps_, "cc-switch-uninstall-query");
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].args()[0], "-NoProfile");
  EXPECT_EQ(runs[0].args()[2], "-Command");
  EXPECT_NE(runs[0].script.find("$publisher = '" + settings().companions.cc_switch_publisher_key + "'"),
            std::string::npos);
  EXPECT_EQ(runs[0].script.find("{{PUBLISHER}}"), std::string::npos);
}

TEST_F(Detection, PowerShellFailuresGiveNotFound) {
  const auto exe = env_.root() / "cc-switch.exe";
  write_file(exe, "x");
  settings().companions.uninstall_query_limit = std::chrono::milliseconds(300);
  for (const json& rule : {json{{"exit", 1}, {"stdout", "|" + exe.string()}},
                           json{{"sleep_ms", 3000}, {"stdout", "|" + exe.string()}}}) {
    json r = rule;
    r["script"] = "cc-switch-uninstall-query";
    ps_.script({{"rules", {r}}});
    expect_status(detect_cc_switch_installation(), status(false, "3.20.2", ""));
  }
  fs::remove(ps_.path());  // PowerShell missing
  expect_status(detect_cc_switch_installation(), status(false, "3.20.2", ""));
}

TEST_F(Detection, ThroughTheCommand) {
  const auto exe = env_.localappdata() / "Programs/CC Switch/cc-switch.exe";
  write_file(exe, "x");
  answers("", "3.20.2");
  corvane::testing::HeadlessApp app;
  const auto reply = app.call("detect_cc_switch");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, R"({"id":"cc-switch","installed":true,"version":"3.20.2","path":)" + json(test::shown_path(exe)).dump() + "}");
}

TEST(DetectionAnswer, AnAbnormalEndGetsThePrefix) {
  const auto boom = []() -> ToolStatus { throw std::runtime_error("boom"); };
  EXPECT_EQ(handlers::detection_answer("检测 CC Switch 失败：", boom).error(), "检测 CC Switch 失败：task panicked: boom");
  EXPECT_EQ(handlers::detection_answer("检测 Clash Verge 失败：", [] { return ToolStatus{"clash-verge"}; }).value(),
            R"({"id":"clash-verge","installed":false,"version":"","path":""})");
}

TEST_F(Detection, ClashVergeCandidatesAndQuery) {
  ps_.script({{"rules", {{{"script", "corvane-product-version"}, {"stdout", "2.6.0"}}}}});
  // Rev's Clash Verge.exe counts; its clash-verge.exe does not.
  const auto rev = env_.localappdata() / "Programs/Clash Verge Rev";
  write_file(rev / "clash-verge.exe", "x");
  EXPECT_FALSE(detect_clash_verge_installation().installed);
  write_file(rev / "Clash Verge.exe", "x");
  EXPECT_EQ(detect_clash_verge_installation().path, test::shown_path(rev / "Clash Verge.exe"));
  fs::remove_all(rev);

  const auto exe = env_.root() / "cv/Clash Verge.exe";
  write_file(exe, "x");
  struct Case {
    std::string answer;
    bool installed;
    std::string version;
  };
  for (const Case& c : std::vector<Case>{{"2.4.0|" + exe.string(), true, "2.4.0"},
                                         {"|" + exe.string(), true, "2.5.2"},
                                         {exe.string(), false, "2.5.2"},  // no bar: never a path
                                         {"2.4.0|" + exe.parent_path().string(), false, "2.5.2"},
                                         {"", false, "2.5.2"}}) {
    ps_.script({{"rules", {{{"script", "clash-verge-uninstall-query"}, {"stdout", c.answer}}}}});
    const ToolStatus got = detect_clash_verge_installation();
    EXPECT_EQ(got.installed, c.installed) << c.answer;
    EXPECT_EQ(got.version, c.version) << c.answer;
    EXPECT_EQ(got.path, c.installed ? test::shown_path(exe) : "") << c.answer;
  }
}

TEST(RunningTest, OneLineHoldingExactlyOne) {
  for (const auto* yes : {"1", "1\r\n", "0\n1\n", "x\r\n 1 \r\n"}) EXPECT_TRUE(running_answer(yes)) << yes;
  for (const auto* no : {"0", "", "11", "1 x", "01", "\n"}) EXPECT_FALSE(running_answer(no)) << no;
}

TEST_F(Detection, RunningStopAndStart) {
  EXPECT_EQ(strip_script_tag(cc_switch_running_script()),
            "if(Get-Process -Name 'cc-switch' -ErrorAction SilentlyContinue){'1'}else{'0'}");
  EXPECT_EQ(strip_script_tag(cc_switch_stop_script()),
            "$items=@(Get-Process -Name 'cc-switch' -ErrorAction SilentlyContinue); if($items.Count -gt 0){$items|"
            "Stop-Process -Force; $items|Wait-Process -Timeout 8 -ErrorAction SilentlyContinue}");

  // Not running: success, no stop script and no pause (one would hold the test far longer
  // than any start of the stand-in takes).
  settings().companions.stop_pause = std::chrono::minutes(10);
  ps_.script({{"rules", {{{"script", "cc-switch-running"}, {"stdout", "0\r\n"}}}}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop_cc_switch());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
  EXPECT_TRUE(calls_named(ps_, "cc-switch-stop").empty());

  // Running: the stop runs; its failure text passes unchanged.
  settings().companions.stop_pause = std::chrono::milliseconds(1);
  ps_.script({{"rules",
               {{{"script", "cc-switch-running"}, {"stdout", "1"}},
                {{"script", "cc-switch-stop"}, {"exit", 1}, {"stderr", "Access is denied"}}}}});
  EXPECT_TRUE(cc_switch_running());
  EXPECT_EQ(stop_cc_switch().error(), "Access is denied");
  ps_.script({{"rules", {{{"script", "cc-switch-running"}, {"stdout", "1"}}}}});
  EXPECT_TRUE(stop_cc_switch());
  EXPECT_EQ(calls_named(ps_, "cc-switch-stop").size(), 2u);

  // Started with no arguments, not waited for.
  const auto app = Standin::place(env_.root() / "CC Switch/cc-switch.exe", {{"default", {{"sleep_ms", 300}}}});
  EXPECT_TRUE(launch_detached(app.path()));
  ASSERT_EQ(test::wait_for_calls(app), 1u);
  EXPECT_TRUE(app.calls()[0].args().empty());
  EXPECT_EQ(launch_detached(env_.root() / "missing.exe").error().rfind("无法启动 CC Switch：", 0), 0u);
}

}  // namespace
}  // namespace corvane::companions
