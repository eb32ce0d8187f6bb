// The two commands end to end through the dispatcher: preparing VS Code for Claude Code and
// removing the extension, with their progress events.
#include "tools/vscode/vscode_setup.h"

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "support/file_mode.h"
#include "tools/vscode/vscode_extensions.h"
#include "tools/vscode/vscode_locale.h"
#include "tools/vscode/vscode_support.h"

namespace corvane::tools::vscode {
namespace {
namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::Standin;
using corvane::testing::write_file;
using nlohmann::json;

// Runs the install and uninstall commands as the application would, with a scripted launcher, a
// test server for the packages and a temporary home folder. Installing detects the launcher and
// the language pack, sets the display language, compares the extension and its add-on with the
// wanted versions, downloads and installs if either falls short, and writes the trust setting
// last. Removing asks the launcher when it lists the extension and otherwise deletes leftover
// folders. Failures come in two forms that the tests keep apart: a rejected command without an
// error event, and a result with ok set to false whose text is also the last event.
const std::string kPack = std::string(kLanguagePackId) + "@1.127.2026070502";
const std::string kDone = "配置完成，VS Code 已设为简体中文，重启 VS Code 后生效。";

// Ends each item with a newline, the last one too, in the shape of a launcher's listing.
std::string lines(std::initializer_list<std::string> items) {
  std::string out;
  for (const auto& i : items) out += i + "\n";
  return out;
}

class VscodeSetupFlow : public test::VscodeTest {
 protected:
  // Offers both packages for download at the versions the flow wants, 2.1.260 and 1.4.5; a test
  // that needs neither checks that no request came in.
  VscodeSetupFlow() {
    auto& vscode = settings().vscode;
    serve(vscode.claude_extension, test::vsix_bytes("anthropic", "claude-code", "2.1.260"));
    serve(vscode.addon, test::vsix_bytes("corvane", "claude-code-zhcn", "1.4.5"));
  }
  std::string addon(const std::string& version) const { return addon_extension_id() + "@" + version; }
  // Listing `before` until the n-th run, `after` from then on; installs succeed.
  Standin launcher(const std::string& before, const std::string& after = "", int switch_at = 0) const {
    json rules = json::array();
    if (switch_at > 0)
      for (int n = switch_at; n < switch_at + 6; ++n) rules.push_back({{"call", n}, {"arg", "--list-extensions"}, {"stdout", after}});
    rules.push_back({{"arg", "--list-extensions"}, {"stdout", before}});
    return place_code({{"rules", rules}});
  }
  static fs::path cached(const FixedPackage& p) { return download_cache_path(p.file_name); }
  // Keeps only the install runs, in the order they happened; the listings in between are dropped.
  std::vector<std::vector<std::string>> installs(const Standin& code) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : code.calls())
      if (!c.args().empty() && c.args()[0] == "--install-extension") out.push_back(c.args());
    return out;
  }
};

TEST_F(VscodeSetupFlow, EverythingCurrentDownloadsNothing) {
  // The extension is listed with capitals and must still count as installed.
  Standin code = launcher(lines({kPack, "Anthropic.Claude-Code@2.1.260", addon("1.4.5")}));
  corvane::testing::HeadlessApp app;
  const json result = app.value("install_claude_vscode_extension");
  EXPECT_EQ(result, (json{{"ok", true}, {"message", kDone}}));
  // The full list of events: no download or install stage may appear when all versions suffice.
  EXPECT_EQ(messages(app), (std::vector<std::string>{"detect 正在检测 VS Code 和 Claude Code 扩展…",
                                                     "detect 正在检测 VS Code 简体中文语言包…",
                                                     "configure 正在将 VS Code 显示语言设为简体中文…", "complete " + kDone}));
  EXPECT_EQ(server_.requests(), 0u);
  EXPECT_TRUE(installs(code).empty());
  // The trust setting and the locale are written even when there is nothing to install.
  EXPECT_EQ(json::parse(read_file(user_settings()))["security.workspace.trust.enabled"], false);
  EXPECT_EQ(json::parse(read_file(env_.home() / ".vscode/argv.json"))["locale"], "zh-cn");
}

TEST_F(VscodeSetupFlow, AnOldExtensionIsAnnouncedAndUpgradedBeforeTheAddOn) {
  // Runs: 1 pack, 2 extension, 3 add-on, 4 install, 5 list, 6 install, 7 list.
  Standin code = launcher(lines({kPack, "anthropic.claude-code@2.0.9", addon("1.4.5")}),
                          lines({kPack, "anthropic.claude-code@2.1.260", addon("1.4.5")}), 5);
  corvane::testing::HeadlessApp app;
  EXPECT_EQ(app.value("install_claude_vscode_extension")["ok"], true);
  // The order is part of the check: the display language is set before any download, and the
  // extension is imported before the add-on is even fetched.
  EXPECT_EQ(messages(app), (std::vector<std::string>{
                               "detect 正在检测 VS Code 和 Claude Code 扩展…",
                               "detect 正在检测 VS Code 简体中文语言包…",
                               "configure 正在将 VS Code 显示语言设为简体中文…",
                               "detect 检测到旧版 v2.0.9，准备升级到 v2.1.260…",
                               "download 正在准备 Claude Code VSIX…",
                               "download COS 下载和 SHA-256 校验完成，正在导入 VS Code…",
                               "install 正在通过 VS Code CLI 安装Claude Code 扩展…",
                               "download 正在准备 Claude Code 中文插件…",
                               "download 中文插件下载和 SHA-256 校验完成，正在导入 VS Code…",
                               "install 正在通过 VS Code CLI 安装Claude Code 中文插件…",
                               "complete " + kDone,
                           }));
  const auto& vscode = settings().vscode;
  EXPECT_EQ(installs(code), (std::vector<std::vector<std::string>>{
                                {"--install-extension", path_utf8(cached(vscode.claude_extension)), "--force"},
                                {"--install-extension", path_utf8(cached(vscode.addon)), "--force"}}));

  // A second run finds both packages in the download cache.
  code.clear_calls();
  corvane::testing::HeadlessApp again;
  // The switch at run 5 fits again because the recorded calls were cleared. This time the add-on
  // is missing at first, and both packages are installed once more.
  launcher(lines({kPack, "anthropic.claude-code@2.0.9"}), lines({kPack, "anthropic.claude-code@2.1.260", addon("1.4.5")}), 5);
  EXPECT_EQ(again.value("install_claude_vscode_extension")["ok"], true);
  const auto seen = messages(again);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "download 已校验并复用 Claude Code 扩展缓存，正在导入 VS Code…"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "download 已校验并复用中文插件缓存，正在导入 VS Code…"), seen.end());
  // Still one request each after two complete runs, so the second took its files from the cache.
  EXPECT_EQ(requests_for(vscode.claude_extension), 1u);
  EXPECT_EQ(requests_for(vscode.addon), 1u);
}

TEST_F(VscodeSetupFlow, AMissingAddOnInstallsBothWithoutAnUpgradeNotice) {
  // The extension is already at 2.1.260, yet the missing add-on causes both to be installed.
  Standin code = launcher(lines({kPack, "anthropic.claude-code@2.1.260"}),
                          lines({kPack, "anthropic.claude-code@2.1.260", addon("1.4.5")}), 5);
  corvane::testing::HeadlessApp app;
  EXPECT_EQ(app.value("install_claude_vscode_extension")["ok"], true);
  for (const auto& m : messages(app)) EXPECT_EQ(m.find("检测到旧版"), std::string::npos) << m;
  const auto done = installs(code);
  // Guards the indexing below, which checks that the extension goes in before the add-on.
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0][1], path_utf8(cached(settings().vscode.claude_extension)));
  EXPECT_EQ(done[1][1], path_utf8(cached(settings().vscode.addon)));
}

TEST_F(VscodeSetupFlow, CopiesOnDiskCountWhenTheLauncherListsNoExtension) {
  // The launcher lists no Claude Code at all, so only the manifests on disk can satisfy the
  // version check.
  Standin code = launcher(lines({kPack, addon("1.4.5")}));
  copy("anthropic.claude-code-2.1.250", "anthropic", "claude-code", "2.1.250");
  // The highest copy counts: 2.1.261 meets the wanted 2.1.260, and the older 2.1.250 beside it
  // does no harm.
  copy("anthropic.claude-code-2.1.261", "anthropic", "claude-code", "2.1.261");
  corvane::testing::HeadlessApp app;
  EXPECT_EQ(app.value("install_claude_vscode_extension")["ok"], true);
  EXPECT_TRUE(installs(code).empty());
  EXPECT_EQ(server_.requests(), 0u);
}

TEST_F(VscodeSetupFlow, Rejections) {
  // No launcher: rejected before any setting is written.
  {
    corvane::testing::HeadlessApp app;
    EXPECT_EQ(app.error("install_claude_vscode_extension"), "未找到 VS Code 的 bin\\code.cmd，请先安装 Visual Studio Code。");
    // One detect event and no error event: a rejection reaches the caller only through the
    // command's own error.
    EXPECT_EQ(messages(app), (std::vector<std::string>{"detect 正在检测 VS Code 和 Claude Code 扩展…"}));
    EXPECT_FALSE(fs::exists(env_.appdata() / "Code"));
    EXPECT_FALSE(fs::exists(env_.home() / ".vscode"));
  }
  // A 404 of the object storage: the download's text, no error event.
  launcher(lines({kPack}));
  // Refers to the live settings, so the changed path takes effect for the command below. The error
  // must show it still percent-encoded.
  auto& package = settings().vscode.claude_extension;
  package.url_path = "/%E7%8E%AF%E5%A2%83/missing.vsix";
  corvane::testing::HeadlessApp app;
  EXPECT_EQ(app.error("install_claude_vscode_extension"),
            std::string("下载失败：HTTP 404 Not Found · https://") + test::kStorageHost + "/%E7%8E%AF%E5%A2%83/missing.vsix");
  for (const auto& p : progress(app)) EXPECT_NE(p.stage, "error") << p.message;
}

TEST_F(VscodeSetupFlow, ReportedFailuresCarryAnErrorEvent) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message_start;
  };
  // Each case breaks a different stage. In the first two the listing is fully current, so the flow
  // reaches the settings files; an array is valid JSON but not the object they need.
  const std::vector<Case> cases = {
      {"display language",
       [&] { write_file(env_.home() / ".vscode/argv.json", "[]"); },
       "VS Code 简体中文配置失败：VS Code argv.json 顶层格式不是对象，已保留原文件"},
      {"settings at the end",
       [&] { write_file(user_settings(), "[]"); },
       "扩展已安装，但自动信任配置失败：VS Code settings.json 顶层格式不是对象"},
      {"extension install",
       [&] {
         // Takes the place of the launcher set up by the loop: it lists only the language pack and
         // refuses installs, so the fallback gets its turn.
         place_code({{"rules", json::array({{{"arg", "--list-extensions"}, {"stdout", kPack}},
                                            {{"arg", "--install-extension"}, {"exit", 1}, {"stderr", "denied"}}})}});
         // A cached package that is no archive.
         write_file(cached(settings().vscode.claude_extension), "x");
         // The expected hash is made to fit the one-byte file, so the cache check accepts it and
         // the failure comes from the install.
         settings().vscode.claude_extension.sha256 = sha_of("x");
       },
       "Claude Code 扩展安装失败：denied; 备用安装也失败：VSIX 格式无法识别："},
  };
  for (const auto& c : cases) {
    // Wipes what the previous case wrote, such as a broken argv.json, which would otherwise stop
    // the next case too early.
    fs::remove_all(env_.home());
    fs::remove_all(env_.appdata());
    fs::create_directories(env_.home());
    launcher(lines({kPack, "anthropic.claude-code@2.1.260", addon("1.4.5")}));
    // Must run after launcher(), since the last case replaces that launcher.
    c.arrange();
    corvane::testing::HeadlessApp app;
    const json result = app.value("install_claude_vscode_extension");
    EXPECT_EQ(result["ok"], false) << c.name;
    const std::string message = result.value("message", "");
    EXPECT_TRUE(message.starts_with(c.message_start)) << c.name << ": " << message;
    // The same text appears three times: as message, as stderr and in the closing error event.
    EXPECT_EQ(result.value("stderr", ""), message) << c.name;
    const auto events = progress(app);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().stage, "error") << c.name;
    EXPECT_EQ(events.back().message, message) << c.name;
  }
}

class VscodeRemoval : public test::VscodeTest {};

TEST_F(VscodeRemoval, TheLauncherRemovesAListedExtension) {
  Standin code = place_code({{"rules", json::array({{{"arg", "--list-extensions"}, {"stdout", "anthropic.claude-code@2.1.260"}}})}});
  const fs::path kept = copy("anthropic.claude-code-2.1.260", "anthropic", "claude-code", "2.1.260");
  corvane::testing::HeadlessApp app;
  EXPECT_EQ(app.value("uninstall_claude_vscode_extension"), (json{{"ok", true}, {"message", "Claude Code VS Code 扩展已卸载。"}}));
  EXPECT_EQ(messages(app), (std::vector<std::string>{"detect 正在检测已安装的 Claude Code 扩展…",
                                                     "uninstall 正在卸载 Claude Code 扩展 v2.1.260…",
                                                     "complete Claude Code VS Code 扩展已卸载。"}));
  // The uninstall is the last run; no listing follows to confirm it.
  EXPECT_EQ(code.calls().back().args(), (std::vector<std::string>{"--uninstall-extension", "anthropic.claude-code"}));
  EXPECT_TRUE(fs::exists(kept));  // VS Code decides about its folder

  // Exit 1 with standard output only: that output is the reason.
  code.script({{"rules", json::array({{{"arg", "--list-extensions"}, {"stdout", "anthropic.claude-code@2.1.260"}},
                                      {{"arg", "--uninstall-extension"}, {"exit", 1}, {"stdout", "  Extension is in use \n"}}})}});
  // A new application for each attempt keeps the events of the earlier one out of the check.
  corvane::testing::HeadlessApp failing;
  const json result = failing.value("uninstall_claude_vscode_extension");
  EXPECT_EQ(result, (json{{"ok", false}, {"message", "VS Code 扩展卸载失败：Extension is in use"},
                          {"stderr", "VS Code 扩展卸载失败：Extension is in use"}}));
  EXPECT_EQ(progress(failing).back().stage, "error");

  // The limit is below the 5000 ms sleep. Running out of time rejects the command, unlike the exit
  // 1 above, which gives a result with ok set to false.
  settings().vscode.uninstall_limit = std::chrono::milliseconds(300);
  code.script({{"rules", json::array({{{"arg", "--list-extensions"}, {"stdout", "anthropic.claude-code@2.1.260"}},
                                      {{"arg", "--uninstall-extension"}, {"sleep_ms", 5000}}})}});
  corvane::testing::HeadlessApp slow;
  EXPECT_EQ(slow.error("uninstall_claude_vscode_extension"), "VS Code 扩展卸载超过 60 秒，已停止等待，请关闭 VS Code 后重试。");
}

TEST_F(VscodeRemoval, LeftoversAreDeleted) {
  place_code();
  {
    corvane::testing::HeadlessApp app;
    // Neither the launcher nor the disk knows the extension, and that counts as success, not as an
    // error.
    EXPECT_EQ(app.value("uninstall_claude_vscode_extension")["message"], "当前未安装 Claude Code VS Code 扩展。");
    EXPECT_EQ(messages(app).back(), "complete 当前未安装 Claude Code VS Code 扩展。");
  }
  copy("anthropic.claude-code-2.1.250", "anthropic", "claude-code", "2.1.250");
  copy("anthropic.claude-code-2.1.260", "anthropic", "claude-code", "2.1.260");
  // One leftover is hidden by .obsolete; the cleanup must find it all the same.
  write_file(extensions() / ".obsolete", R"({"anthropic.claude-code-2.1.250": true})");
  // A leftover that is a link: the link goes, what it points at stays.
  const fs::path real = env_.root() / "shared/claude-code";
  write_file(real / "package.json", R"({"publisher":"anthropic","name":"claude-code","version":"2.1.1"})");
  const bool links = corvane::testing::makes_symbolic_links();
  if (links) fs::create_directory_symlink(real, extensions() / "anthropic.claude-code-2.1.1");
  // A different extension in the same folder, which must survive the cleanup.
  copy("ms-python.python-1.0", "ms-python", "python", "1.0");

  corvane::testing::HeadlessApp app;
  EXPECT_EQ(app.value("uninstall_claude_vscode_extension"), (json{{"ok", true}, {"message", "Claude Code VS Code 扩展残留已清理。"}}));
  EXPECT_EQ(messages(app), (std::vector<std::string>{"detect 正在检测已安装的 Claude Code 扩展…",
                                                     "uninstall 扩展未在 VS Code 中启用，正在清理残留目录…",
                                                     "complete Claude Code VS Code 扩展残留已清理。"}));
  EXPECT_TRUE(scan_vscode_extensions("anthropic.claude-code", true).empty());
  // symlink_status looks at the link itself; a plain exists would follow it and call a dangling
  // link gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(extensions() / "anthropic.claude-code-2.1.1")));
  EXPECT_TRUE(fs::exists(real / "package.json"));
  EXPECT_TRUE(fs::exists(extensions() / "ms-python.python-1.0/package.json"));
  // Comes last, so the checks on the ordinary folders have already run when the test is reported
  // as skipped.
  if (!links) GTEST_SKIP() << corvane::testing::kNoSymbolicLinks << " (the leftover folders were checked, a linked one was not)";
}

TEST_F(VscodeRemoval, TheFirstFailedDeletionEndsTheRemoval) {
  place_code();
  copy("anthropic.claude-code-2.1.250", "anthropic", "claude-code", "2.1.250");
  copy("anthropic.claude-code-2.1.260", "anthropic", "claude-code", "2.1.260");
  // Folder order is up to the file system, so the scan itself says which copy the removal will
  // meet first.
  const auto order = scan_vscode_extensions("anthropic.claude-code", true);
  ASSERT_EQ(order.size(), 2u);
  // Makes deleting the first copy fail with this text. The fault is not tied to the application
  // object, so it has to be cleared again after the command.
  set_leftover_delete_fault(LeftoverDeleteFault{order[0].folder, "Device or resource busy (os error 16)"});
  corvane::testing::HeadlessApp app;
  const std::string error = app.error("uninstall_claude_vscode_extension");
  set_leftover_delete_fault(std::nullopt);
  EXPECT_EQ(error, "清理 Claude Code 扩展残留失败 " + path_utf8(order[0].folder) + "：Device or resource busy (os error 16)");
  // The second copy was deletable, so its presence shows that the removal stopped at the first
  // failure.
  EXPECT_TRUE(fs::exists(order[1].folder));  // not tried
  for (const auto& p : progress(app)) EXPECT_NE(p.stage, "error");
}

TEST_F(VscodeRemoval, NoLauncherDeletesNothing) {
  const fs::path leftover = copy("anthropic.claude-code-2.1.250", "anthropic", "claude-code", "2.1.250");
  corvane::testing::HeadlessApp app;
  // The launcher is looked for before any cleanup, so without one the leftover stays even though
  // it could be deleted directly.
  EXPECT_EQ(app.error("uninstall_claude_vscode_extension"), "未找到 VS Code 的 bin\\code.cmd。");
  EXPECT_TRUE(fs::exists(leftover));
}

}  // namespace
}  // namespace corvane::tools::vscode
