#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/desktop_detection.h"
#include "desktop/desktop_flow_support.h"
#include "desktop/desktop_localization.h"
#include "lib/common/download.h"
#include "lib/common/elevated_copy.h"
#include "lib/common/files.h"
#include "desktop/localization_run.h"
#include "lib/common/powershell.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "os/named_mutex_holder.h"
#include "platform/elevated_process.h"
#include "support/headless_app.h"
#include "support/settings_guard.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/standin.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

// ---- pure pieces ----

TEST(LocalizationTexts, StepTextFollowsTheLastMatchingLine) {
  struct Case {
    const char* log;
    const char* stage;
  } cases[] = {
      {"", "汉化处理中"},
      {"hello\nworld", "汉化处理中"},
      {"[1/7] 检查\r\n[4/7] 写入\r\n", "写入中文资源"},
      {"[1/7] 扫描资源", "检查语言资源"},  // rule order within one line
      {"[3/7] x\nnothing here\n\n", "备份并准备文件"},  // a later unmatched line keeps the stage
      {"scanned 12 files", "扫描界面文本"},
      {"scanned12", "汉化处理中"},
      {"词库合并\n主进程菜单", "处理主程序菜单"},
      {"ion-dist.asar 已更新", "重新打包界面资源"},
      {"header hash ok", "校验程序完整性"},
      {"[7/7]\n重启 Claude", "启动 Claude Desktop"},
      {"[5/7]", "注册中文语言"},
      {"[2/7] prepare", "汉化处理中"},
      {"Integrity", "汉化处理中"},  // case matters
  };
  for (const auto& c : cases) EXPECT_EQ(localization_step_text(c.log), c.stage) << c.log;
}

TEST(LocalizationTexts, ProgressTimeAndLongRunNote) {
  using std::chrono::seconds;
  struct Case {
    long long elapsed;
    const char* text;
  } cases[] = {
      {0, "阶段 · 0分00秒"},
      {65, "阶段 · 1分05秒"},
      {600, "阶段 · 10分00秒"},
      {1799, "阶段 · 29分59秒"},
      {1800, "阶段 · 30分00秒（耗时较长，请保留日志；勿重复执行）"},
      {3725, "阶段 · 62分05秒（耗时较长，请保留日志；勿重复执行）"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localization_progress_text("阶段", seconds(c.elapsed), seconds(1800)), c.text) << c.elapsed;
  }
}

TEST(LocalizationTexts, ReadLogTailKeepsTheLast32KiB) {
  testing::TempEnv env;
  const fs::path log = env.root() / "log.txt";
  std::string big(100000 - 1, 'a');
  big += 'z';
  testing::write_file(log, big);
  std::string tail = read_log_tail(log);
  EXPECT_EQ(tail.size(), 32768u);
  EXPECT_EQ(tail.back(), 'z');
  // A character cut by the start becomes a replacement character.
  testing::write_file(log, "中" + std::string(32767, 'b'));
  EXPECT_EQ(read_log_tail(log), "\xEF\xBF\xBD" + std::string(32767, 'b'));
  EXPECT_EQ(read_log_tail(env.root() / "missing.txt"), "");
}

TEST(LocalizationTexts, FailureFromExitCodeAndLog) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += (i % 4 == 0 ? std::string() : "line" + std::to_string(i)) + "\r\n";
  struct Case {
    std::int32_t code;
    std::string log;
    const char* message;
  } cases[] = {
      {1223, "boom", "已取消管理员授权。请再次点击，并在 Windows 弹窗中选择“是”。"},
      {2, twelve, "Claude Desktop 汉化失败：line5 line6 line7  line9 line10 line11"},
      {2, "only\nlast line without LF", "Claude Desktop 汉化失败：only last line without LF"},
      {2, "", "Claude Desktop 汉化失败（系统代码 2）。"},
      {2, "\r\n\n  \n", "Claude Desktop 汉化失败（系统代码 2）。"},
      {-1073741819, "", "Claude Desktop 汉化失败（系统代码 -1073741819）。"},
      {3, "汉化资源校验失败\n", "Claude Desktop 汉化失败：汉化资源校验失败"},
      {3, "", kLocalizationCopyFailedText},
  };
  for (const auto& c : cases) {
    auto result = localization_failure(c.code, c.log);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.message) << c.code;
    EXPECT_EQ(result.stderr_text, c.message);
  }
}

TEST(LocalizationTexts, StatusTextIsSortedWithoutFinalLineBreak) {
  EXPECT_EQ(localization_status_text("2.31226.1.0", "10月", 1700000000),
            "{\n  \"claudeVersion\": \"2.31226.1.0\",\n  \"installedAt\": 1700000000,\n  \"language\": \"zh-CN\",\n"
            "  \"localizationRelease\": \"10月\",\n  \"mode\": \"safe\"\n}");
  EXPECT_NE(localization_status_text("4.23118.1.0", "11月", -5).find("\"installedAt\": 0,"), std::string::npos);
  EXPECT_NE(localization_status_text("4.23118.1.0", "11月", 1).find("\"mode\": \"asar\""), std::string::npos);
}

TEST(LocalizationBusyGuard, OneHolderAtATime) {
  {
    auto first = localization_busy_guard();
    ASSERT_TRUE(first);
    auto second = localization_busy_guard();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "已有汉化或恢复任务正在运行，请等待完成");
  }
  EXPECT_TRUE(localization_busy_guard());
}

TEST(LocalizationWorkingCopy, DigestsCatchChangedExtraAndLinkedFiles) {
  testing::TempEnv env;
  const fs::path source = env.root() / "source";
  testing::write_file(source / "scripts/install_windows.ps1", "# script");
  testing::write_file(source / "data/words.json", "{}");
  const fs::path copy = env.root() / "copy";
  testing::write_file(copy / "stale.txt", "old run");
  auto digests = copy_localization_resources(source, copy);
  ASSERT_TRUE(digests) << digests.error();
  EXPECT_EQ(digests->size(), 2u);
  EXPECT_FALSE(fs::exists(copy / "stale.txt"));
  EXPECT_EQ(testing::read_file(copy / "data/words.json"), "{}");
  EXPECT_FALSE(changed_copy_path(copy, *digests).has_value());

  testing::write_file(copy / "scripts/install_windows.ps1", "# evil");
  EXPECT_EQ(changed_copy_path(copy, *digests), "scripts/install_windows.ps1");
  testing::write_file(copy / "scripts/install_windows.ps1", "# script");
  testing::write_file(copy / "scripts/extra.ps1", "x");
  EXPECT_EQ(changed_copy_path(copy, *digests), "scripts/extra.ps1");
  fs::remove(copy / "scripts/extra.ps1");
  fs::remove(copy / "data/words.json");
  if (testing::makes_symbolic_links()) {  // a link in place of a copied file (no links under Wine)
    fs::create_symlink(source / "data/words.json", copy / "data/words.json");
    EXPECT_EQ(changed_copy_path(copy, *digests), "data/words.json");
    fs::remove(copy / "data/words.json");
  }
  EXPECT_EQ(changed_copy_path(copy, *digests), "data/words.json");

  // The elevated side hashes the sorted "path TAB digest LF" lines.
  CopyDigests two{{"b", "22"}, {"a", "11"}};
  testing::write_file(env.root() / "lines", "a\t11\nb\t22\n");
  EXPECT_EQ(copy_digest(two), *sha256_file(env.root() / "lines"));
}

TEST(LocalizationRunner, StartFailureCodes) {
  testing::TempEnv env;
  testing::HeadlessApp app;
  platform::set_elevated_start_failure(1223);
  auto declined = run_elevated_localization(app.handle(), "powershell.exe", "AA==", env.root() / "log");
  ASSERT_TRUE(declined);
  EXPECT_EQ(*declined, 1223);
  platform::set_elevated_start_failure(5);
  auto denied = run_elevated_localization(app.handle(), "powershell.exe", "AA==", env.root() / "log");
  platform::set_elevated_start_failure(std::nullopt);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "无法启动汉化，请确认管理员授权（系统代码 5）");
  auto missing = run_elevated_localization(app.handle(), path_utf8(env.root() / "nowhere.exe"), "AA==", env.root() / "log");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "无法启动汉化，请确认管理员授权（系统代码 2）");
  EXPECT_TRUE(app.desktop().events().empty());
}

// ---- whole runs through the commands ----

class LocalizationRun : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_localization_busy_guard();
    settings().desktop.localization.dev_root = env.root() / "dev";
    install_folder = env.root() / "Claude";
    ps = testing::place_powershell(env);
    claude_version("2.31226.1.0");
  }
  void TearDown() override {
    platform::set_elevated_start_failure(std::nullopt);
    set_localization_work_throws(false);
    set_localization_copy_hook(nullptr);
    clear_localization_busy_guard();
  }

  // The detection answers this version; the elevated script's answer follows `script`.
  void claude_version(const std::string& version, const json& script = json::object()) {
    json run = script;
    run["script_contains"] = testing::kLocalizationScript;
    ps.script({{"rules", json::array({testing::detected_as(version, path_utf8(install_folder)), run})}});
  }
  fs::path resources() const { return env.root() / "app"; }
  static void release_script(const fs::path& root, const std::string& release, const std::string& text = "# stand-in") {
    testing::place_localization_script(root, release, text);
  }
  fs::path working(const std::string& release) const { return localization_dir() / "bundled" / utf8_path(release); }
  // The administrators' copy: under the machine's data folder.
  static fs::path program_data() { return machine_data_folder().value_or(fs::path()); }
  fs::path run_copy(const std::string& release) const {
    return program_data() / "Corvane" / "localization" / utf8_path(release);
  }
  std::vector<testing::StandinCall> script_runs() const { return testing::calls_containing(ps, testing::kLocalizationScript); }
  std::unique_ptr<testing::HeadlessApp> start() {
    platform::HeadlessOptions options;
    options.resource_dir = resources();
    return std::make_unique<testing::HeadlessApp>(options);
  }

  testing::TempEnv env;
  testing::SettingsGuard guard;
  fs::path install_folder;
  testing::Standin ps = testing::Standin::at(env.root() / "unused");
};

TEST_F(LocalizationRun, TenthReleaseRunsElevatedAndRecordsTheStatus) {
  release_script(resources(), "10月");
  env.set("USERPROFILE", path_utf8(env.root() / "O'Brien"));
  auto app = start();
  EXPECT_EQ(app->value("install_claude_desktop_localization"),
            json::parse(R"({"ok":true,"message":"Claude Desktop 已使用10月汉化程序完成汉化，并已自动重新启动。"})"));
  EXPECT_TRUE(app->desktop().warnings().empty());

  auto runs = script_runs();
  ASSERT_EQ(runs.size(), 1u);
  auto args = runs[0].args();
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
            (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-EncodedCommand"}));
  const fs::path w = working("10月");
  const fs::path p = run_copy("10月");
  auto copy = copy_localization_resources(resources() / "resources" / "claude-zh" / utf8_path("10月"), env.root() / "again");
  ASSERT_TRUE(copy);
  const std::string text = runs[0].script;
  EXPECT_EQ(encode_powershell_command(text), args.back());
  const std::string call = "$ErrorActionPreference='Stop'; $env:CLAUDE_ZH_SKIP_UPDATE_CHECK='1'; & '" +
                           path_utf8(p / "scripts" / "install_windows.ps1") +
                           "' -PatchMode safe -Action 'install' -Language zh-CN -OriginalUserProfile '" +
                           path_utf8(env.root() / "O''Brien") + "' -OriginalAppData '" + path_utf8(env.appdata()) +
                           "' -OriginalLocalAppData '" + path_utf8(env.localappdata()) +
                           "'; if($null -eq $LASTEXITCODE){exit 0}else{exit $LASTEXITCODE}";
  ASSERT_GE(text.size(), call.size());
  EXPECT_EQ(text.substr(text.size() - call.size()), call);
  const std::string check = text.substr(0, text.size() - call.size());
  // The user's working copy is only the source of a copy into the administrators' folder
  // (made with a protected access list), and that copy is what is checked and run.
  const fs::path base = program_data() / "Corvane";
  const std::string head = "$ErrorActionPreference='Stop'; $corvaneSource='" + path_utf8(w) + "'; $corvaneBase='" +
                           path_utf8(base) + "'; $corvaneArea='" + path_utf8(base / "localization") +
                           "'; $corvaneCopy='" + path_utf8(p) + "'; ";
  EXPECT_EQ(check.rfind(head, 0), 0u) << check;
  // The user's copy is walked entry by entry, a link or junction anywhere refusing the run
  // (Copy-Item would follow it), into an area no user may read until the copy has passed its
  // check; every failure removes the area.
  const std::string remove_area = "if(Test-Path -LiteralPath $corvaneArea){ [IO.Directory]::Delete($corvaneArea, $true) }; ";
  const std::vector<std::string> steps = {
      "function Copy-CorvaneTree([string]$From, [string]$To) { $corvaneEntry=Get-Item -LiteralPath $From -Force; "
      "if($corvaneEntry.Attributes -band [IO.FileAttributes]::ReparsePoint){ throw",
      "Get-ChildItem -LiteralPath $From -Force",
      "[IO.File]::Copy($From, $To)",
      "try { ",
      "$corvaneItem.Attributes -band [IO.FileAttributes]::ReparsePoint",
      "New-Item -ItemType Directory -Force -Path $corvaneBase",
      "SetSecurityDescriptorSddlForm('O:S-1-5-32-544D:PAI(A;OICI;0x1f01ff;;;S-1-5-18)(A;OICI;0x1f01ff;;;S-1-5-32-544)"
      "(A;OICI;0x1200a9;;;S-1-5-32-545)')",
      "Set-Acl -LiteralPath $corvaneBase -AclObject $corvaneAcl",
      remove_area,
      "New-Item -ItemType Directory -Path $corvaneArea",
      "SetSecurityDescriptorSddlForm('O:S-1-5-32-544D:PAI(A;OICI;0x1f01ff;;;S-1-5-18)(A;OICI;0x1f01ff;;;S-1-5-32-544)')",
      "Set-Acl -LiteralPath $corvaneArea -AclObject $corvaneClosed",
      "Copy-CorvaneTree $corvaneSource $corvaneCopy",
      "} catch { " + remove_area + "exit 3 }; ",
      "$corvaneCopy='" + path_utf8(p) + "'; $corvaneLinks=",
      "-ne '" + copy_digest(*copy) + "'){ " + remove_area + "exit 3 }; ",
      "Set-Acl -LiteralPath $corvaneArea -AclObject $corvaneAcl; ",
  };
  EXPECT_EQ(check.find("Copy-Item"), std::string::npos) << check;
  std::size_t at = 0;
  for (const auto& step : steps) {
    const auto found = check.find(step, at);
    ASSERT_NE(found, std::string::npos) << step;
    at = found + step.size();
  }
  // Nothing of the user's folder is run: it is named once, as the source of the copy.
  EXPECT_EQ(text.find(path_utf8(w)), text.rfind(path_utf8(w)));

  const std::string status = testing::read_file(localization_status_path());
  EXPECT_NE(status.back(), '\n');
  auto value = json::parse(status);
  EXPECT_EQ(value["claudeVersion"], "2.31226.1.0");
  EXPECT_EQ(value["localizationRelease"], "10月");
  EXPECT_EQ(value["mode"], "safe");
  EXPECT_EQ(value["language"], "zh-CN");
  EXPECT_GT(value["installedAt"].get<long long>(), 1600000000);
  EXPECT_EQ(status.find("\"claudeVersion\""), 4u);
}

TEST_F(LocalizationRun, EleventhReleaseAsksFirst) {
  claude_version("4.23118.1.0");
  release_script(resources(), "11月");
  testing::write_file(working("11月") / "marker", "earlier copy");
  auto app = start();
  EXPECT_EQ(app->value("install_claude_desktop_localization"),
            json::parse(R"({"ok":false,"message":"已取消11月版汉化，未修改 Claude 文件。","stderr":"已取消11月版汉化，未修改 Claude 文件。"})"));
  auto boxes = app->desktop().warnings();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "11月版汉化确认");
  EXPECT_EQ(boxes[0].second.rfind("11月版汉化需要备份并改写 Claude 的 ASAR 资源", 0), 0u);
  EXPECT_TRUE(script_runs().empty());
  EXPECT_TRUE(fs::exists(working("11月") / "marker"));
  EXPECT_FALSE(fs::exists(localization_status_path()));

  app->desktop().set_warning_answer(true);
  EXPECT_EQ(app->value("install_claude_desktop_localization")["ok"], true);
  ASSERT_EQ(script_runs().size(), 1u);
  EXPECT_NE(script_runs()[0].script.find("install_windows.ps1' -SkipCoworkPatch -AllowTakeOwnership -Action 'install'"),
            std::string::npos);
  EXPECT_EQ(json::parse(testing::read_file(localization_status_path()))["mode"], "asar");
}

TEST_F(LocalizationRun, RestoreUsesTheRecordedRelease) {
  release_script(resources(), "9月");
  testing::write_file(localization_status_path(), R"({"claudeVersion":"1.46388.4.0","localizationRelease":"9月"})");
  auto app = start();
  EXPECT_EQ(app->value("restore_claude_desktop_localization"),
            json::parse(R"({"ok":true,"message":"已恢复 Claude Desktop 英文界面。"})"));
  ASSERT_EQ(script_runs().size(), 1u);
  EXPECT_NE(script_runs()[0].script.find(path_utf8(run_copy("9月") / "scripts" / "install_windows.ps1") +
                                         "' -PatchMode safe -Action 'uninstall'"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(localization_status_path()));
  EXPECT_TRUE(app->desktop().warnings().empty());
}

TEST_F(LocalizationRun, ResourceFolderWinsOverTheDevelopmentFallback) {
  release_script(resources(), "10月", "# shipped");
  release_script(env.root() / "dev", "10月", "# development");
  auto app = start();
  EXPECT_EQ(app->value("install_claude_desktop_localization")["ok"], true);
  EXPECT_EQ(testing::read_file(working("10月") / "scripts/install_windows.ps1"), "# shipped");

  fs::remove_all(resources() / "resources");
  EXPECT_EQ(app->value("install_claude_desktop_localization")["ok"], true);
  EXPECT_EQ(testing::read_file(working("10月") / "scripts/install_windows.ps1"), "# development");

  fs::remove_all(env.root() / "dev");
  fs::remove_all(localization_dir());
  EXPECT_EQ(app->error("install_claude_desktop_localization"), "安装包内缺少 Claude Desktop 10月汉化资源。");
  EXPECT_FALSE(fs::exists(working("10月")));
  EXPECT_EQ(script_runs().size(), 2u);
}

TEST_F(LocalizationRun, ScriptFailuresBecomeTheAnswer) {
  release_script(resources(), "10月");
  const std::string log = path_utf8(run_copy("10月") / "install-windows.log");
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += (i == 10 ? std::string() : "step " + std::to_string(i)) + "\r\n";
  claude_version("2.31226.1.0", {{"write_files", {{log, twelve}}}, {"exit", 2}});
  auto app = start();
  EXPECT_EQ(app->value("install_claude_desktop_localization"),
            json::parse(R"({"ok":false,"message":"Claude Desktop 汉化失败：step 5 step 6 step 7 step 8 step 9  step 11 step 12","stderr":"Claude Desktop 汉化失败：step 5 step 6 step 7 step 8 step 9  step 11 step 12"})"));
  // The elevated copy is made afresh at each run: it never holds an earlier run's log.
  for (const json& answer : {json{{"remove_files", json::array({log})}, {"exit", 2}}, json{{"write_files", {{log, ""}}}, {"exit", 2}}}) {
    claude_version("2.31226.1.0", answer);
    EXPECT_EQ(app->value("install_claude_desktop_localization")["message"], "Claude Desktop 汉化失败（系统代码 2）。");
  }
  // A log that is not UTF-8 (shipped with the resources here, so it is in the working copy;
  // the elevated copy drops it).
  testing::write_file(resources() / "resources" / "claude-zh" / utf8_path("10月") / "install-windows.log", "\xff\xfe broken\n");
  claude_version("2.31226.1.0", {{"remove_files", json::array({log})}, {"exit", 2}});
  EXPECT_EQ(app->value("install_claude_desktop_localization")["message"], "Claude Desktop 汉化失败（系统代码 2）。");
  EXPECT_FALSE(fs::exists(localization_status_path()));

  platform::set_elevated_start_failure(1223);
  EXPECT_EQ(app->value("install_claude_desktop_localization")["message"],
            "已取消管理员授权。请再次点击，并在 Windows 弹窗中选择“是”。");
  platform::set_elevated_start_failure(5);
  EXPECT_EQ(app->error("install_claude_desktop_localization"), "无法启动汉化，请确认管理员授权（系统代码 5）");
}

TEST_F(LocalizationRun, OutcomesBeforeTheScript) {
  release_script(resources(), "10月");
  auto app = start();
  claude_version("3.0.0");
  EXPECT_EQ(app->value("install_claude_desktop_localization")["message"],
            "当前 Claude Desktop 3.0.0 暂无匹配的汉化程序，请在 Corvane 中安装受支持的 9月、10月或 11月版本后重试。");
  EXPECT_EQ(app->value("restore_claude_desktop_localization")["ok"], false);
  ps.script({{"default", {{"stdout", ""}}}});
  EXPECT_EQ(app->value("install_claude_desktop_localization")["message"], "请先安装 Claude Desktop，再使用一键汉化。");
  EXPECT_TRUE(script_runs().empty());

  platform::HeadlessOptions broken;
  broken.resource_dir_failure = "资源目录坏了";
  testing::HeadlessApp no_resources(broken);
  claude_version("2.31226.1.0");
  EXPECT_EQ(no_resources.error("install_claude_desktop_localization"), "读取程序资源目录失败：资源目录坏了");
}

TEST_F(LocalizationRun, ProgressFollowsTheLog) {
  release_script(resources(), "10月");
  settings().desktop.localization.report_interval = std::chrono::milliseconds(0);
  settings().desktop.localization.wait_step = std::chrono::milliseconds(50);
  const fs::path log = run_copy("10月") / "install-windows.log";
  const fs::path may_end = env.root() / "script-may-end";
  // The elevated side makes the log, then runs until the test lets it end; the test writes the
  // log's lines one at a time, each once the stage before it has been reported.
  claude_version("2.31226.1.0", {{"write_files", {{path_utf8(log), ""}}},
                                 {"wait_for", {{"path", path_utf8(may_end)}, {"limit_ms", 300000}}}});
  auto app = start();
  std::atomic<bool> done{false};
  platform::Reply reply;
  app->desktop().call_async("install_claude_desktop_localization", "{}", [&](platform::Reply r) {
    reply = r;
    done = true;
  });
  auto messages = [&] {
    std::vector<std::string> out;
    for (const auto& e : app->desktop().events()) {
      if (e.name == kDesktopProgressEvent) out.push_back(json::parse(e.payload_json)["message"]);
    }
    return out;
  };
  auto reported = [&](const std::string& stage) {
    for (int i = 0; i < 6000 && !done; ++i) {
      const auto now = messages();
      if (!now.empty() && now.back().rfind(stage + " · ", 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(reported("汉化处理中"));
  for (int i = 0; i < 6000 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(log));
  const std::pair<const char*, const char*> steps[] = {{"[1/7] 检查资源", "检查语言资源"},
                                                       {"scanning frontend", "扫描界面文本"},
                                                       {"[4/7] 写入", "写入中文资源"},
                                                       {"[7/7] 保存", "保存语言设置"}};
  for (const auto& [line, stage] : steps) {
    std::ofstream(log, std::ios::binary | std::ios::app) << line << "\r\n";
    ASSERT_TRUE(reported(stage)) << line << ": " << (messages().empty() ? "" : messages().back());
  }
  testing::write_file(may_end, "");
  for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(done);
  EXPECT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(json::parse(reply.body)["ok"], true) << reply.body;

  // Stages only move forward through the log, and each report carries its time.
  const std::vector<std::string> order = {"汉化处理中", "检查语言资源", "扫描界面文本", "写入中文资源", "保存语言设置"};
  const std::regex form("^[^ ]+ · [0-9]+分[0-5][0-9]秒$");
  std::size_t at = 0;
  for (const auto& m : messages()) {
    EXPECT_TRUE(std::regex_match(m, form)) << m;
    const std::string stage = m.substr(0, m.find(" · "));
    auto pos = std::find(order.begin(), order.end(), stage) - order.begin();
    ASSERT_LT(static_cast<std::size_t>(pos), order.size()) << m;
    EXPECT_GE(static_cast<std::size_t>(pos), at) << m;
    at = static_cast<std::size_t>(pos);
  }
}

TEST_F(LocalizationRun, GuardsRefuseAtOnce) {
  release_script(resources(), "10月");
  claude_version("2.31226.1.0", {{"sleep_ms", 1500}});
  auto app = start();
  std::atomic<bool> done{false};
  platform::Reply first;
  app->desktop().call_async("install_claude_desktop_localization", "{}", [&](platform::Reply r) {
    first = r;
    done = true;
  });
  // Wait until the first run's script has started.
  for (int i = 0; i < 200 && script_runs().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(script_runs().size(), 1u);
  EXPECT_EQ(app->error("restore_claude_desktop_localization"), "已有汉化或恢复任务正在运行，请等待完成");
  for (int i = 0; i < 400 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(done);
  EXPECT_TRUE(first.ok) << first.body;

  // Another process holds the installer mutex.
  {
    testing::NamedMutexHolder holder(settings().desktop.task_mutex);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(app->error("install_claude_desktop_localization"), "已有汉化或恢复任务正在运行，请等待完成，不要重复点击");
  }
}

TEST_F(LocalizationRun, TamperedCopyLaunchesNothing) {
  release_script(resources(), "10月");
  auto app = start();
  struct Case {
    const char* path;
    std::function<void(const fs::path&)> tamper;
    bool link = false;
  } cases[] = {
      {"scripts/install_windows.ps1", [](const fs::path& w) { testing::write_file(w / "scripts/install_windows.ps1", "evil"); }},
      {"scripts/more.ps1", [](const fs::path& w) { testing::write_file(w / "scripts/more.ps1", "evil"); }},
      {"install-windows.log", [](const fs::path& w) { testing::write_file(w / "install-windows.log", "old"); }},
      {"scripts/install_windows.ps1",
       [](const fs::path& w) {
         fs::remove(w / "scripts/install_windows.ps1");
         fs::create_symlink(w / "elsewhere.ps1", w / "scripts/install_windows.ps1");
       },
       true},
  };
  for (const auto& c : cases) {
    if (c.link && !testing::makes_symbolic_links()) continue;  // Wine makes no links
    set_localization_copy_hook(c.tamper);
    EXPECT_EQ(app->error("install_claude_desktop_localization"),
              std::string("汉化资源校验失败，未启动管理员汉化：") + c.path);
  }
  set_localization_copy_hook(nullptr);
  EXPECT_TRUE(script_runs().empty());
  EXPECT_FALSE(fs::exists(localization_status_path()));
}

TEST_F(LocalizationRun, ThrowingWorkGetsThePrefixAndKeepsTheGuard) {
  release_script(resources(), "10月");
  auto app = start();
  set_localization_work_throws(true);
  EXPECT_EQ(app->error("install_claude_desktop_localization"),
            "执行 Claude Desktop 汉化失败：localisation work failed on purpose");
  set_localization_work_throws(false);
  // The run ended abnormally while holding the guard: later runs stay refused.
  EXPECT_EQ(app->error("restore_claude_desktop_localization"), "已有汉化或恢复任务正在运行，请等待完成");
  clear_localization_busy_guard();
  set_localization_work_throws(true);
  EXPECT_EQ(app->error("restore_claude_desktop_localization"),
            "恢复 Claude Desktop 英文界面失败：localisation work failed on purpose");
  set_localization_work_throws(false);
  EXPECT_TRUE(script_runs().empty());
}

// The status record is replaced whole: a write that fails leaves the earlier record as it was
// and no stray sibling beside it.
TEST_F(LocalizationRun, StatusRecordSurvivesAFailedWrite) {
  release_script(resources(), "10月");
  const std::string earlier = R"({"claudeVersion":"1.46388.4.0","localizationRelease":"9月"})";
  testing::write_file(localization_status_path(), earlier);
  auto app = start();
  {
    ScopedWriteFault fault({localization_status_path(), "No space left on device (os error 28)"});
    EXPECT_EQ(app->error("install_claude_desktop_localization"),
              "保存汉化状态失败：No space left on device (os error 28)");
  }
  EXPECT_EQ(script_runs().size(), 1u);
  EXPECT_EQ(testing::read_file(localization_status_path()), earlier);
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(localization_status_path().parent_path())) {
    if (e.is_regular_file()) beside.push_back(path_utf8(e.path().filename()));
  }
  EXPECT_EQ(beside, std::vector<std::string>{"status.json"});

  EXPECT_EQ(app->value("install_claude_desktop_localization")["ok"], true);
  EXPECT_EQ(json::parse(testing::read_file(localization_status_path()))["localizationRelease"], "10月");
}

}  // namespace
}  // namespace corvane
