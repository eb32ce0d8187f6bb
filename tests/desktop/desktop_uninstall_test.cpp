#include <gtest/gtest.h>

#include <stdexcept>

#include "desktop/desktop_flow_support.h"
#include "desktop/desktop_localization.h"
#include "lib/handlers/desktop_handlers.h"

namespace corvane {
namespace {
using nlohmann::json;
using testing::DesktopMachine;
using testing::detected_as;
using testing::HeadlessApp;

TEST(DesktopUninstall, RemovesThePackageElevated) {
  DesktopMachine m;
  // Still there at the first detection after the script, gone at the second.
  m.ps.rule({{"script_contains", testing::kDetectionScript}, {"script_call", 1}, {"stdout", "2.31226.1.0|C:\\C"}});
  m.usual_rules();
  testing::write_file(localization_status_path(), R"({"claudeVersion":"2.31226.1.0"})");
  HeadlessApp app;

  json out = app.value("uninstall_claude_desktop");
  EXPECT_EQ(out, json::parse(R"({"ok":true,"message":"Claude Desktop 已卸载，可以重新安装。",)"
                             R"("detected":{"id":"claude-desktop","installed":false,"version":"","path":""}})"));
  auto removals = m.calls_named("claude-desktop-uninstall");
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_NE(removals[0].script.find("corvane-claude-uninstall-"), std::string::npos);
  EXPECT_NE(removals[0].launcher.find("-Verb RunAs -Wait -PassThru"), std::string::npos);
  EXPECT_EQ(m.detections(), 2u);
  EXPECT_TRUE(m.log_folders().empty());
  // No progress, and the localisation status is left alone.
  EXPECT_TRUE(testing::progress_texts(app).empty());
  EXPECT_TRUE(std::filesystem::exists(localization_status_path()));
}

TEST(DesktopUninstall, FailuresAndAPackageThatStays) {
  DesktopMachine m;
  m.ps.rule({{"script", "claude-desktop-uninstall"}, {"script_call", 1}, {"exit", 5}});
  m.ps.rule(detected_as("2.31226.1.0"));
  m.usual_rules();
  HeadlessApp app;

  json out = app.value("uninstall_claude_desktop");
  EXPECT_EQ(out, json({{"ok", false}, {"message", "Claude Desktop 卸载失败（系统代码 5）。"},
                       {"stderr", "Claude Desktop 卸载失败（系统代码 5）。"}}));
  EXPECT_TRUE(m.log_folders().empty());

  m.ps.clear_calls();
  m.ps.script(json::object());
  m.ps.rule(detected_as("2.31226.1.0"));
  m.usual_rules();
  out = app.value("uninstall_claude_desktop");
  EXPECT_EQ(out["ok"], false);
  EXPECT_EQ(out["message"], "系统仍检测到 Claude Desktop，卸载尚未完成，请关闭客户端后重试。");
  EXPECT_EQ(out["stderr"], out["message"]);
  EXPECT_EQ(out["detected"]["installed"], true);
  EXPECT_EQ(m.detections(), 7u);
}

TEST(DesktopUninstall, AWorkThatEndsAbnormallyGetsThePrefix) {
  auto answer = handlers::uninstall_answer([]() -> Result<OperationResult> { throw std::runtime_error("disk on fire"); });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "执行 Claude Desktop 卸载失败：disk on fire");
  answer = handlers::uninstall_answer([]() -> Result<OperationResult> { return fail("已有汉化或恢复任务正在运行"); });
  EXPECT_EQ(answer.error(), "已有汉化或恢复任务正在运行");
}

TEST(DesktopShortcut, PlacesTheShortcutThroughTheScript) {
  DesktopMachine m;
  m.ps.rule({{"script_contains", testing::kDetectionScript}, {"stdout", "2.1.0|C:\\Users\\o’brien\\Claude"}});
  m.usual_rules();
  HeadlessApp app;

  json out = app.value("create_claude_desktop_shortcut");
  EXPECT_EQ(out, json({{"message", "Claude Desktop 桌面图标已创建"}, {"ok", true}, {"path", path_utf8(m.shortcut())}}));
  auto runs = m.calls_named("claude-desktop-shortcut");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args()[2], "-EncodedCommand");
  const std::string& script = runs[0].script;
  EXPECT_EQ(script.rfind("<# claude-desktop-shortcut #>& {\nparam(", 0), 0u);
  const std::string tail = "\n} -FallbackInstallPath 'C:\\Users\\o’’brien\\Claude'";
  ASSERT_GE(script.size(), tail.size());
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
  EXPECT_EQ(script.find("-DesktopDirectory '"), std::string::npos);
}

TEST(DesktopShortcut, RepliesThatProveNothingFail) {
  DesktopMachine m;
  HeadlessApp app;
  // Not installed: no shortcut script runs.
  EXPECT_EQ(app.error("create_claude_desktop_shortcut"), "请先安装 Claude Desktop");
  EXPECT_TRUE(m.calls_named("claude-desktop-shortcut").empty());

  const std::string file = path_utf8(m.env.root() / "there.lnk");
  testing::write_file(file, "lnk");
  struct Case {
    json answer;
    std::string error;
  } cases[] = {
      {{{"stdout", json({{"ok", false}, {"path", file}}).dump()}}, "未能验证桌面快捷方式"},
      {{{"stdout", json({{"ok", "true"}, {"path", file}}).dump()}}, "未能验证桌面快捷方式"},
      {{{"stdout", json({{"ok", true}, {"path", file + ".missing"}}).dump()}}, "未能验证桌面快捷方式"},
      {{{"stdout", json({{"ok", true}, {"path", path_utf8(m.env.root())}}).dump()}}, "未能验证桌面快捷方式"},
      {{{"stdout", json({{"ok", true}}).dump()}}, "未返回桌面快捷方式路径"},
      {{{"stdout", json({{"ok", true}, {"path", 3}}).dump()}}, "未返回桌面快捷方式路径"},
      {{{"stdout", "[1]"}}, "未返回桌面快捷方式路径"},
      {{{"stdout", "Creating shortcut..."}}, "桌面快捷方式返回格式错误"},
      {{{"stderr", "Desktop folder not found\r\n"}, {"exit", 1}}, "创建桌面图标失败：Desktop folder not found"},
      {{{"exit", 1}}, "创建桌面图标失败："},
  };
  for (const auto& c : cases) {
    json rule = c.answer;
    rule["script"] = "claude-desktop-shortcut";
    m.ps.script({{"rules", json::array({detected_as("2.1.0"), rule})}});
    EXPECT_EQ(app.error("create_claude_desktop_shortcut"), c.error) << c.answer.dump();
  }

  settings().desktop.shortcut_timeout_seconds = 1;
  m.ps.script({{"rules", json::array({detected_as("2.1.0"), {{"script", "claude-desktop-shortcut"}, {"sleep_ms", 3000}}})}});
  EXPECT_EQ(app.error("create_claude_desktop_shortcut"), "创建桌面图标失败：命令执行超过 1 秒，已自动终止");
}

}  // namespace
}  // namespace corvane
