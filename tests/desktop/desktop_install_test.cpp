#include "desktop/desktop_install.h"

#include <optional>

#include <gtest/gtest.h>

#include "desktop/desktop_localization.h"
#include "lib/common/path_utf8.h"
#include "desktop/localization_run.h"
#include "desktop/desktop_flow_support.h"
#include "desktop/desktop_detection.h"
#include "os/named_mutex_holder.h"
#include "support/release_service_support.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::DesktopMachine;
using testing::detected_as;
using testing::HeadlessApp;

// The reply when the wanted version is already there: the finding, then one line for each later
// step. Tests append to it when the localisation runs as well.
const std::string kSame = "当前已安装 Claude Desktop 2.31226.1.0，正在检查安装配置。\n对话组件已就绪。\n桌面图标已创建。";

// Either value may be JSON null: no package chosen, or no particular version wanted.
json install_args(json installer, json version) { return {{"installerPath", installer}, {"expectedVersion", version}}; }

// Puts a package where the automatic search looks. Its bytes matter only for the digest; nothing
// unpacks it.
fs::path package_in(DesktopMachine& m, const std::string& name, const std::string& bytes = "msix bytes") {
  const fs::path path = m.env.home() / "Downloads" / utf8_path(name);
  testing::write_file(path, bytes);
  return path;
}

TEST(DesktopInstall, EqualVersionOnlyChecksTheSetup) {
  DesktopMachine m;
  m.ps.rule(detected_as("2.31226.1.0"));
  m.usual_rules();
  HeadlessApp app;
  testing::code_ready(app);

  // The named package does not exist, which does no harm: with the wanted version already
  // detected, no package is opened, checked or installed.
  json out = app.value("install_claude_desktop", install_args("C:\\Users\\u\\Downloads\\Claude-2.msix", "2.31226.1.0"));
  EXPECT_EQ(out["ok"], true);
  EXPECT_EQ(out["message"], kSame);
  EXPECT_EQ(out["detected"]["version"], "2.31226.1.0");
  EXPECT_FALSE(out.contains("file"));
  EXPECT_TRUE(m.calls_named("claude-desktop-install").empty());
  EXPECT_TRUE(m.calls_named("claude-desktop-signature").empty());
  EXPECT_EQ(testing::progress_texts(app),
            (std::vector<std::string>{"正在准备安装包…", "正在准备对话组件…", "正在创建桌面图标…"}));
}

TEST(DesktopInstall, NewestDownloadInstallsElevatedAndRegisters) {
  DesktopMachine m;
  const fs::path older = package_in(m, "Claude-1.msix");
  const fs::path newer = package_in(m, "claude-o’brien.MSIX");
  const fs::path bundle = package_in(m, "Claude-9.msixbundle");
  const auto now = fs::file_time_type::clock::now();
  // Times are set by hand because files written one after another may share a time. The bundle is
  // the newest but has the wrong extension, so the choice falls on the one-hour-old file, which
  // also shows that ".MSIX" is matched in any letter case.
  fs::last_write_time(older, now - std::chrono::hours(2));
  fs::last_write_time(newer, now - std::chrono::hours(1));
  fs::last_write_time(bundle, now);
  // Windows reports the package at the 7th detection (the first one is before the install).
  m.ps.rule({{"script_contains", testing::kDetectionScript}, {"script_call_min", 7}, {"stdout", "2.1.0|C:\\Claude"}});
  m.usual_rules();
  tools::test::ReleaseServer releases;  // lists nothing: no release, no target version
  HeadlessApp app;
  testing::code_ready(app);

  json out = app.value("install_claude_desktop", install_args(nullptr, nullptr));
  EXPECT_EQ(out["ok"], true) << out.dump();
  EXPECT_EQ(out["message"], "Claude Desktop 已通过官方 MSIX 安装完成。\n对话组件已就绪。\n桌面图标已创建。");
  EXPECT_EQ(out["file"], path_utf8(newer));
  EXPECT_EQ(out["detected"]["version"], "2.1.0");
  // One detection before the installation and six after it: the wait ends as soon as the package
  // shows up.
  EXPECT_EQ(m.detections(), 7u);

  // An unknown digest: the signature is checked first.
  ASSERT_EQ(m.calls_named("claude-desktop-signature").size(), 1u);
  auto installs = m.calls_named("claude-desktop-install");
  ASSERT_EQ(installs.size(), 1u);
  const auto& run = installs[0];
  EXPECT_EQ(run.args()[2], "-Command");
  EXPECT_EQ(run.launcher.rfind("<# claude-desktop-launcher #>try { $process = Start-Process -FilePath '", 0), 0u);
  // PowerShell also takes the typographic ’ as a quote inside a single-quoted text, so it has to
  // be doubled like a plain one. Left single, it would end the path after "claude-o". The empty
  // last path element gives the folder its trailing separator.
  EXPECT_NE(run.script.find("Add-AppxPackage -Path '" + path_utf8(m.env.home() / "Downloads" / "") + "claude-o’’brien.MSIX'"),
            std::string::npos);
  // Nothing was installed before, so there is nothing to remove first.
  EXPECT_EQ(run.script.find("Remove-AppxPackage"), std::string::npos);
  // The log lay in a private folder of its own, which is gone now.
  EXPECT_NE(run.script.find("-install.log', 'OK')"), std::string::npos);
  EXPECT_TRUE(m.log_folders().empty());
  EXPECT_EQ(testing::progress_texts(app), (std::vector<std::string>{"正在准备安装包…", "正在安装 Claude Desktop…",
                                                                    "正在准备对话组件…", "正在创建桌面图标…"}));
}

TEST(DesktopInstall, PackageChoice) {
  DesktopMachine m;
  m.usual_rules();
  HeadlessApp app;
  testing::code_ready(app);
  const std::string not_msix = "请选择有效的 Claude Desktop 离线安装包（.msix）。Claude Setup.exe 需要先完成下载。";

  const fs::path exe = package_in(m, "Claude Setup.exe");
  json out = app.value("install_claude_desktop", install_args(path_utf8(exe), nullptr));
  EXPECT_EQ(out, json({{"ok", false}, {"message", not_msix}, {"stderr", not_msix}}));
  // The extension is not enough: a folder with a matching name is refused with the same text.
  fs::create_directories(m.env.root() / "folder.msix");
  EXPECT_EQ(app.value("install_claude_desktop", install_args(path_utf8(m.env.root() / "folder.msix"), nullptr))["message"],
            not_msix);
  // Removed so that Downloads is empty for the next step.
  fs::remove(exe);

  // Spaces only: the Downloads folder (empty now), then the built-in package, whose host fails.
  tools::test::ReleaseServer storage;
  settings().models.object_storage_host = tools::test::kStorageHost;
  // Some digest has to be configured, because an empty one is refused before any download and the
  // 404 would never be seen.
  settings().desktop.builtin_package_sha256 = std::string(64, 'a');
  out = app.value("install_claude_desktop", install_args("   ", nullptr));
  EXPECT_EQ(out["ok"], false);
  // Only the beginning is compared, since the text goes on after the status.
  EXPECT_EQ(out["message"].get<std::string>().rfind("未找到 Claude Desktop 离线包，也无法从固定源下载：下载或校验 Claude Desktop 离线包失败：下载失败：HTTP 404", 0),
            0u)
      << out.dump();
  EXPECT_EQ(storage.requests_to("/corvane-api/software-releases"), 0u);

  // A chosen .MSIX is accepted.
  const fs::path upper = package_in(m, "CLAUDE.MSIX");
  // Forgets the earlier runs, so that the count below belongs to this installation.
  m.ps.clear_calls();
  // Only the start of the installation is checked. No rule reports a package, so the wait for its
  // registration ends without one.
  out = app.value("install_claude_desktop", install_args(path_utf8(upper), nullptr));
  EXPECT_EQ(m.calls_named("claude-desktop-install").size(), 1u) << out.dump();
}

TEST(DesktopInstall, BuiltInPackageComesFromObjectStorage) {
  DesktopMachine m;
  // The first detection finds nothing, which leads to an installation; from the second on the
  // package is there.
  m.ps.rule({{"script_contains", testing::kDetectionScript}, {"script_call_min", 2}, {"stdout", "1.46388.4.0|C:\\C"}});
  m.usual_rules();
  tools::test::ReleaseServer storage;
  storage.file("环境/Claude.msix", 200, "built-in package");
  // A local copy of the served bytes, used just to work out the digest that the download has to
  // match.
  testing::write_file(m.env.root() / "d", "built-in package");
  settings().desktop.builtin_package_sha256 = testing::digest_of(m.env.root() / "d");
  settings().models.object_storage_host = tools::test::kStorageHost;
  HeadlessApp app;
  testing::code_ready(app);

  json out = app.value("install_claude_desktop", install_args(nullptr, nullptr));
  EXPECT_EQ(out["ok"], true) << out.dump();
  // The reply names the file in the download cache, the place the package was installed from.
  EXPECT_EQ(out["file"], path_utf8(download_cache_path("Claude.msix")));
  // A known digest is installed without the signature check.
  EXPECT_TRUE(m.calls_named("claude-desktop-signature").empty());
}

TEST(DesktopInstall, SignatureUnlessTheDigestIsKnown) {
  DesktopMachine m;
  // The signature script fails and writes to both streams, to show how the two are put together.
  m.ps.rule({{"script", "claude-desktop-signature"},
             {"stdout", "NotSigned"},
             {"stderr", "signature validation failed: NotSigned / "},
             {"exit", 1}});
  m.ps.rule(detected_as("2.1.0"));
  m.usual_rules();
  HeadlessApp app;
  testing::code_ready(app);
  const fs::path package = package_in(m, "claude-x.msix", "some package");

  json out = app.value("install_claude_desktop", install_args(path_utf8(package), nullptr));
  // The heading, the standard output and the standard error each get a line, and blanks at the end
  // are cut: "NotSigned / " ends as "NotSigned /".
  EXPECT_EQ(out["message"], "Claude Desktop 数字签名无效，已停止安装\nNotSigned\nsignature validation failed: NotSigned /");
  EXPECT_TRUE(m.calls_named("claude-desktop-install").empty());
  auto checks = m.calls_named("claude-desktop-signature");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].args()[2], "-EncodedCommand");

  // Either known digest, in any letter case, skips the check.
  const std::string digest = testing::digest_of(package);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The first round sets the built-in package's digest, the second the test package's. Either one
  // alone must be enough.
  for (int which = 0; which < 2; ++which) {
    m.ps.clear_calls();
    (which == 0 ? settings().desktop.builtin_package_sha256 : settings().desktop.test_package_sha256) = upper;
    out = app.value("install_claude_desktop", install_args(path_utf8(package), nullptr));
    EXPECT_EQ(out["ok"], true) << out.dump();
    EXPECT_TRUE(m.calls_named("claude-desktop-signature").empty());
    // Both are set back, so that the first round's value cannot be what lets the second one pass.
    settings().desktop.builtin_package_sha256 = settings().desktop.test_package_sha256 = std::string(64, '0');
  }
}

TEST(DesktopInstall, LauncherFailuresReadTheLogAndRemoveIt) {
  DesktopMachine m;
  // The first run leaves a log, the later ones just an exit code. The message is therefore the
  // trimmed log text in the first case and a general text with the code 5 in the second.
  m.ps.rule({{"script", "claude-desktop-install"}, {"script_call", 1}, {"write_log", "Add-AppxPackage : 部署失败\r\n"}, {"exit", 1}});
  m.ps.rule({{"script", "claude-desktop-install"}, {"exit", 5}});
  m.ps.rule({{"script", "claude-desktop-signature"}, {"exit", 0}});
  HeadlessApp app;
  const fs::path package = package_in(m, "claude-x.msix");

  json out = app.value("install_claude_desktop", install_args(path_utf8(package), nullptr));
  EXPECT_EQ(out, json({{"ok", false}, {"message", "Claude Desktop 安装失败：Add-AppxPackage : 部署失败"},
                       {"stderr", "Claude Desktop 安装失败：Add-AppxPackage : 部署失败"}}));
  // The private log folder goes after a failure too, once its text has been read.
  EXPECT_TRUE(m.log_folders().empty());

  out = app.value("install_claude_desktop", install_args(path_utf8(package), nullptr));
  EXPECT_NE(out["message"].get<std::string>().find("Claude Desktop 安装失败，系统返回 5。"), std::string::npos);
  EXPECT_TRUE(m.log_folders().empty());

  // The launcher runs into its limit: the call is rejected and the log stays for the script.
  settings().desktop.install_timeout_seconds = 1;
  // Replaces all the rules. The script sleeps for three seconds against a limit of one, so the
  // launcher is given up while the elevated script may still be writing to its log.
  m.ps.script({{"rules", {{{"script", "claude-desktop-install"}, {"sleep_ms", 3000}}}}});
  // A timeout rejects the call, whereas the two failures above came back as replies with ok false.
  auto error = app.error("install_claude_desktop", install_args(path_utf8(package), nullptr));
  EXPECT_EQ(error.rfind("启动 Claude Desktop 安装失败：命令执行超过 1 秒", 0), 0u) << error;
}

TEST(DesktopInstall, SwitchAndVersionMismatch) {
  DesktopMachine m;
  // Before and at the switch check 1.46388.4.0; afterwards the target.
  m.ps.rule({{"script_contains", testing::kDetectionScript}, {"script_call_min", 3}, {"stdout", "2.31226.1.0|C:\\C2"}});
  // Catches the detections before the third, which the rule above leaves alone. In the opposite
  // order this rule would answer them all and the switch would never be seen to succeed.
  m.ps.rule(detected_as("1.46388.4.0"));
  m.ps.rule({{"script", "claude-desktop-signature"}, {"exit", 0}});
  m.usual_rules();
  HeadlessApp app;
  testing::code_ready(app);
  const fs::path package = package_in(m, "claude-2.msix");

  json out = app.value("install_claude_desktop", install_args(path_utf8(package), "2.31226.1.0"));
  EXPECT_EQ(out["ok"], true) << out.dump();
  EXPECT_EQ(out["message"].get<std::string>().rfind("Claude Desktop 已切换到所选版本。\n", 0), 0u);
  auto installs = m.calls_named("claude-desktop-install");
  ASSERT_EQ(installs.size(), 1u);
  // Stopping the program and removing the old package belong to the same elevated script as the
  // installation. The program is stopped first because a running one keeps its package in use.
  EXPECT_NE(installs[0].script.find("Stop-Process -Name 'Claude' -Force -ErrorAction SilentlyContinue; Remove-AppxPackage"),
            std::string::npos);
  EXPECT_NE(installs[0].script.find("-switch.log'"), std::string::npos);

  // Windows keeps the old version: ok false, the mismatch in the message only.
  m.ps.script(json::object());
  m.ps.clear_calls();
  m.ps.rule(detected_as("1.46388.4.0"));
  m.ps.rule({{"script", "claude-desktop-signature"}, {"exit", 0}});
  m.usual_rules();
  out = app.value("install_claude_desktop", install_args(path_utf8(package), "2.31226.1.0"));
  // The installer itself succeeded; it is the version found afterwards that makes the result a
  // failure. The reply therefore still names the package and the detected version but has no
  // stderr.
  EXPECT_EQ(out["ok"], false);
  EXPECT_EQ(out["message"],
            "安装后检测到 Claude Desktop 1.46388.4.0，与所选版本 2.31226.1.0 不一致。旧版本可能仍被 Windows 占用，请完全退出 Claude Desktop 后重试。");
  EXPECT_FALSE(out.contains("stderr"));
  EXPECT_EQ(out["file"], path_utf8(package));
  EXPECT_EQ(out["detected"]["version"], "1.46388.4.0");
}

TEST(DesktopInstall, RegistrationThatNeverComes) {
  DesktopMachine m;
  m.ps.rule({{"script", "claude-desktop-signature"}, {"exit", 0}});
  // There is no detection rule, so no package is ever reported. DesktopMachine sets the pause
  // between two looks to a millisecond, which keeps the full wait short.
  m.usual_rules();
  HeadlessApp app;
  json out = app.value("install_claude_desktop", install_args(path_utf8(package_in(m, "claude-x.msix")), nullptr));
  EXPECT_EQ(out["message"], "Claude Desktop 安装程序已完成，但没有检测到已注册的应用，请点击“检查软件更新”重新检测。");
  EXPECT_FALSE(out.contains("detected"));
  EXPECT_EQ(m.detections(), 12u);  // one before, then 1 + 10 waits
}

TEST(DesktopInstall, LocalisationStatusBeforeTheInstall) {
  DesktopMachine m;
  m.usual_rules();
  HeadlessApp app;
  // Not installed: a status file goes; one that cannot be removed stops the installation.
  testing::write_file(localization_status_path(), R"({"claudeVersion":"2.31226.1.0"})");
  // The package does not exist, so the installation itself comes to nothing. The old status is
  // gone all the same, because it is cleared before the package is looked at.
  app.value("install_claude_desktop", install_args(path_utf8(m.env.root() / "none.msix"), nullptr));
  EXPECT_FALSE(fs::exists(localization_status_path()));

  // Writing a file below the status path turns that path into a folder with something in it, which
  // a plain file removal cannot delete.
  testing::write_file(localization_status_path() / "inside", "x");
  auto error = app.error("install_claude_desktop", install_args("C:\\x.msix", nullptr));
  EXPECT_EQ(error.rfind("清理旧汉化状态失败，尚未开始安装：", 0), 0u) << error;
  EXPECT_TRUE(m.calls_named("claude-desktop-install").empty());
}

// The status file tells whether the program was shown in Chinese. A language given as text decides
// by itself. Where it is missing or not text, as with the number 7, the release decides: "9月"
// counts as Chinese, "12月" does not. A file that cannot be parsed counts as not localised.
TEST(DesktopInstall, LocalisedBeforeRunsTheLocalisationAgain) {
  struct Case {
    const char* status;
    bool again;
  } cases[] = {
      {R"({"claudeVersion":"2.31226.1.0","language":"zh-CN"})", true},
      {R"({"localizationRelease":"9月"})", true},
      {R"({"localizationRelease":"9月","language":7})", true},
      {R"({"localizationRelease":"9月","language":"en-US"})", false},
      {R"({"localizationRelease":"12月"})", false},
      {"broken", false},
  };
  for (const auto& c : cases) {
    // A new machine for each case, so that no status file or recorded call is carried over.
    DesktopMachine m;
    m.ps.rule(detected_as("2.31226.1.0"));
    m.usual_rules();
    testing::write_file(localization_status_path(), c.status);
    HeadlessApp app;
    testing::code_ready(app);
    json out = app.value("install_claude_desktop", install_args("C:\\x.msix", "2.31226.1.0"));
    if (c.again) {
      // No localisation resources on this machine: the run says so and stops before any copy.
      EXPECT_EQ(out["ok"], false) << c.status;
      // What was achieved before stays in the message, and the failed localisation is added to it.
      // The whole reply is still ok false, because the user has a step to repeat.
      EXPECT_EQ(out["message"], kSame + "\nClaude Desktop 已安装，但设置尚未完成：安装包内缺少 Claude Desktop "
                                        "10月汉化资源。。请点击“修复安装”重试。")
          << c.status;
      EXPECT_EQ(testing::progress_texts(app).back(), "正在应用10月汉化…") << c.status;
    } else {
      EXPECT_EQ(out["message"], kSame) << c.status;
    }
    // The program was installed all along, so its status is kept. The clearing shown in the test
    // before this one applies when nothing is installed.
    EXPECT_TRUE(fs::exists(localization_status_path()));
  }
}

TEST(DesktopInstall, OverALocalisedInstallTheLocalisationRunsAgain) {
  // Claude Desktop 2.31226.1.0 was shown in Chinese; the new package brings the English
  // resources, and the 10月 script (a stand-in here) writes the Chinese ones back.
  const std::string localised = "\n10月汉化已完成，对话组件已就绪。";
  struct Case {
    const char* name;
    json expected_version;
    std::string message;
    std::vector<std::string> steps;
  } cases[] = {
      {"the same version again (修复安装)", "2.31226.1.0", kSame + localised,
       {"正在准备安装包…", "正在准备对话组件…", "正在创建桌面图标…", "正在应用10月汉化…"}},
      {"a downloaded package", nullptr,
       "Claude Desktop 已通过官方 MSIX 安装完成。\n对话组件已就绪。\n桌面图标已创建。" + localised,
       {"正在准备安装包…", "正在安装 Claude Desktop…", "正在准备对话组件…", "正在创建桌面图标…", "正在应用10月汉化…"}},
  };
  for (const auto& c : cases) {
    DesktopMachine m;
    // The detection reports this folder as the installed package, so the files written below it
    // count as the program's own resources.
    const fs::path claude = m.env.root() / "WindowsApps" / "Claude_2.31226.1.0";
    const fs::path res = m.env.root() / "res";
    testing::place_localization_script(res, "10月");
    m.ps.rule(detected_as("2.31226.1.0", path_utf8(claude)));
    // Stands for the localisation script: it writes the Chinese resource files into the package
    // folder.
    m.ps.rule({{"script_contains", testing::kLocalizationScript},
               {"write_files",
                {{path_utf8(claude / "app/resources/ion-dist/i18n/zh-CN.json"), "{}"},
                 {path_utf8(claude / "app/resources/zh-CN.json"), "{}"}}}});
    m.usual_rules();
    // The installation time is a fixed moment in the past. A later time in the file afterwards
    // shows that the status was written anew.
    testing::write_file(localization_status_path(), localization_status_text("2.31226.1.0", "10月", 1700000000));
    tools::test::ReleaseServer releases;  // lists nothing: the downloaded package is the newest
    const fs::path package = package_in(m, "Claude-2.31226.1.0.msix");
    HeadlessApp app({.resource_dir = res});
    testing::code_ready(app);

    json out = app.value("install_claude_desktop", install_args(path_utf8(package), c.expected_version));
    EXPECT_EQ(out["ok"], true) << c.name << out.dump();
    EXPECT_EQ(out["message"], c.message) << c.name;
    // The run's own progress may follow the step's text while the script runs.
    auto texts = testing::progress_texts(app);
    // Has to hold before the ranges below are built, since begin() plus the number of steps must
    // not pass the end.
    ASSERT_GE(texts.size(), c.steps.size()) << c.name;
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + c.steps.size()), c.steps) << c.name;
    // Anything after the expected steps has to be progress of the script itself, which is
    // recognised by its separator. A repeated or unexpected step would fail here.
    for (auto t = texts.begin() + c.steps.size(); t != texts.end(); ++t) EXPECT_NE(t->find(" · "), std::string::npos) << *t;

    auto runs = testing::calls_containing(m.ps, testing::kLocalizationScript);
    ASSERT_EQ(runs.size(), 1u) << c.name;
    // Joined as a path, so that the separators are those of the system the test runs on.
    const std::string script = path_utf8(fs::path(utf8_path("10月")) / "scripts" / "install_windows.ps1");
    EXPECT_NE(runs[0].script.find(script + "' -PatchMode safe -Action 'install'"),
              std::string::npos);
    auto status = json::parse(testing::read_file(localization_status_path()));
    EXPECT_EQ(status["localizationRelease"], "10月") << c.name;
    EXPECT_GT(status["installedAt"].get<long long>(), 1700000000) << c.name;
    EXPECT_EQ(app.value("detect_claude_desktop_localization")["localized"], true) << c.name;
  }
}

TEST(DesktopInstall, TestBuildVersions) {
  DesktopMachine m;
  const fs::path res = m.env.root() / "res";
  m.ps.rule({{"script_contains", testing::kDetectionScript}, {"script_call_min", 2}, {"stdout", "{env:CORVANE_WANT}|C:\\C"}});
  m.usual_rules();
  tools::test::ReleaseServer service;
  settings().models.object_storage_host = tools::test::kStorageHost;
  service.file("环境/Claude.msix", 200, "builtin");
  testing::write_file(m.env.root() / "builtin", "builtin");
  testing::write_file(res / "test-packages" / "Claude-2.31226.1.0.msix", "test package");
  settings().desktop.builtin_package_sha256 = testing::digest_of(m.env.root() / "builtin");
  settings().desktop.test_package_sha256 = testing::digest_of(res / "test-packages" / "Claude-2.31226.1.0.msix");
  // The identifier makes this the test build, which may install two fixed versions: the built-in
  // package and the one in its own test-packages folder.
  HeadlessApp app({.identifier = "com.corvane.desktop.test", .resource_dir = res});
  testing::code_ready(app);

  m.env.set("CORVANE_WANT", "1.46388.4.0");
  json out = app.value("install_claude_desktop", install_args(nullptr, "1.46388.4.0"));
  EXPECT_EQ(out["ok"], true) << out.dump();
  EXPECT_EQ(out["file"], path_utf8(download_cache_path("Claude.msix")));

  m.ps.clear_calls();
  m.env.set("CORVANE_WANT", "2.31226.1.0");
  out = app.value("install_claude_desktop", install_args(nullptr, "2.31226.1.0"));
  EXPECT_EQ(out["ok"], true) << out.dump();
  EXPECT_EQ(out["file"], path_utf8(res / "test-packages" / "Claude-2.31226.1.0.msix"));
  // Both packages are known to the build, so neither version needs the release list. Both digests
  // are known too, so the signature is not checked.
  EXPECT_EQ(service.requests_to("/corvane-api/software-releases"), 0u);
  EXPECT_TRUE(m.calls_named("claude-desktop-signature").empty());

  // Without the local package: the release service's package of that version, which must
  // still carry the test package's digest.
  fs::remove(res / "test-packages" / "Claude-2.31226.1.0.msix");
  testing::write_file(m.env.root() / "other", "other bytes");
  // The listed digest matches the bytes that are served, so the download itself succeeds. What
  // refuses the package is the second comparison, with the digest configured for the test package.
  service.list_releases({tools::test::release_entry("claude-desktop", "2.31226.1.0", "claude-2.msix",
                                                    testing::digest_of(m.env.root() / "other"))});
  service.file("claude-2.msix", 200, "other bytes");
  m.ps.clear_calls();
  out = app.value("install_claude_desktop", install_args(nullptr, "2.31226.1.0"));
  EXPECT_EQ(out["message"], "所选测试版本的安装包 SHA-256 校验失败，未执行安装。");
  EXPECT_TRUE(m.calls_named("claude-desktop-install").empty());
  auto texts = testing::progress_texts(app);
  // The download's progress text shows that the refusal came after the download and not before it.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "正在从 COS 下载所选版本…"), texts.end());

  service.list_releases({});
  m.ps.clear_calls();
  // With no release listed there is no package to judge, and the call is rejected instead of
  // answered.
  auto error = app.error("install_claude_desktop", install_args(nullptr, "2.31226.1.0"));
  EXPECT_EQ(error, "无法下载所选版本。请先在后台发布对应版本的 COS 地址：发布版本已变更或已下架，请重新检查更新");
}

// A package whose digest the build was not given is refused before anything is requested:
// the built-in package (both ways to it) and the test build's own package.
TEST(DesktopInstall, UnsetDigestsFailBeforeAnyRequest) {
  DesktopMachine m;
  const fs::path res = m.env.root() / "res";
  m.usual_rules();
  tools::test::ReleaseServer service;
  settings().models.object_storage_host = tools::test::kStorageHost;
  service.file("环境/Claude.msix", 200, "builtin");
  // The server could deliver both packages and lists the release, so a request would succeed. That
  // makes the empty request list at the end mean something.
  service.file("claude-2.msix", 200, "other bytes");
  testing::write_file(m.env.root() / "other", "other bytes");
  service.list_releases({tools::test::release_entry("claude-desktop", "2.31226.1.0", "claude-2.msix",
                                                    testing::digest_of(m.env.root() / "other"))});
  // An empty digest means that none was configured. It has to be refused as such, since no
  // download could ever be compared with it.
  settings().desktop.builtin_package_sha256.clear();
  settings().desktop.test_package_sha256.clear();
  const std::string builtin = "下载或校验 Claude Desktop 离线包失败：未配置安装包的 SHA-256 校验值";

  {
    // Each application lives in a block of its own, so the normal one is gone before the test
    // build starts on the same machine.
    HeadlessApp app;
    testing::code_ready(app);
    // No package chosen and none in Downloads: the built-in one.
    json out = app.value("install_claude_desktop", install_args("   ", nullptr));
    EXPECT_EQ(out, json({{"ok", false},
                         {"message", "未找到 Claude Desktop 离线包，也无法从固定源下载：" + builtin},
                         {"stderr", "未找到 Claude Desktop 离线包，也无法从固定源下载：" + builtin}}));
  }
  {
    HeadlessApp app({.identifier = "com.corvane.desktop.test", .resource_dir = res});
    testing::code_ready(app);
    // Asked for by version, the built-in package rejects the call with the bare text. As the last
    // resort for a missing package, above, the same text came in a reply behind an explanation.
    EXPECT_EQ(app.error("install_claude_desktop", install_args(nullptr, "1.46388.4.0")), builtin);
    const std::string test_text = "所选测试版本的安装包 SHA-256 校验失败，未执行安装。未配置安装包的 SHA-256 校验值";
    json out = app.value("install_claude_desktop", install_args(nullptr, "2.31226.1.0"));
    EXPECT_EQ(out, json({{"ok", false}, {"message", test_text}, {"stderr", test_text}}));
    // Also with the test package at hand: it is not even looked at.
    testing::write_file(res / "test-packages" / "Claude-2.31226.1.0.msix", "test package");
    EXPECT_EQ(app.value("install_claude_desktop", install_args(nullptr, "2.31226.1.0"))["message"], test_text);
  }
  // Nothing was requested, cached, checked or installed on any of the ways tried above.
  EXPECT_TRUE(service.requests().empty());
  EXPECT_FALSE(fs::exists(download_cache_path("Claude.msix")));
  EXPECT_TRUE(m.calls_named("claude-desktop-install").empty());
  EXPECT_TRUE(m.calls_named("claude-desktop-signature").empty());
}

TEST(DesktopInstall, RefusedBeforeAnyWork) {
  DesktopMachine m;
  HeadlessApp app;
  // A mistyped argument never reaches the work.
  auto error = app.error("install_claude_desktop", {{"installerPath", 5}});
  EXPECT_NE(error.find("installerPath"), std::string::npos) << error;
  EXPECT_EQ(m.ps.call_count(), 0u);
  EXPECT_TRUE(testing::progress_texts(app).empty());

  // A running localisation holds the mutex.
  std::optional<testing::NamedMutexHolder> holder;
  holder.emplace(settings().desktop.task_mutex);
  ASSERT_TRUE(holder->holding());
  // The mutex is checked before the first detection, and removal obeys it as installation does.
  // The count below therefore still stands at zero after both calls.
  EXPECT_EQ(app.error("install_claude_desktop", install_args("C:\\x.msix", nullptr)),
            "已有汉化或恢复任务正在运行，请等待完成，不要重复点击");
  EXPECT_EQ(app.error("uninstall_claude_desktop"), "已有汉化或恢复任务正在运行，请等待完成，不要重复点击");
  holder.reset();
  EXPECT_EQ(m.ps.call_count(), 0u);
}

}  // namespace
}  // namespace corvane
