#include "desktop/desktop_setup.h"

#include <gtest/gtest.h>

#include "support/headless_app.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
using nlohmann::json;

constexpr const char* kRepair = "。请点击“修复安装”重试。";
const std::string kSetupFailed = "\nClaude Desktop 已安装，但设置尚未完成：";

// Works that answer as the case says and record what ran.
struct Scripted {
  bool code_ok = true;
  bool shortcut_ok = true;
  enum class Run { Ok, Refused, Error } run = Run::Ok;
  LocalizationStatus after{true, true, false, "2.31226.1.0", "10月", ""};
  std::vector<std::string> ran;

  DesktopSetupWorks works() {
    return {
        [this](const AppHandle&, const ToolStatus& s) -> Result<nlohmann::ordered_json> {
          ran.push_back("code " + s.version);
          if (!code_ok) return fail("找不到 Code 组件");
          return nlohmann::ordered_json{{"ok", true}, {"message", "对话组件已就绪。"}};
        },
        [this](const ToolStatus&) -> Result<std::string> {
          ran.push_back("shortcut");
          if (!shortcut_ok) return fail("创建桌面图标失败：boom");
          return std::string("C:\\Users\\u\\Desktop\\Claude Desktop.lnk");
        },
        [this](const AppHandle&, const std::string& action) -> Result<OperationResult> {
          ran.push_back("localize " + action);
          if (run == Run::Error) return fail("已有汉化或恢复任务正在运行，请等待完成");
          if (run == Run::Refused) return operation_failure("已取消管理员授权。请再次点击，并在 Windows 弹窗中选择“是”。");
          return operation_success("Claude Desktop 已使用10月汉化程序完成汉化，并已自动重新启动。");
        },
        [this]() {
          ran.push_back("detect");
          return after;
        },
    };
  }
};

OperationResult installed(const std::string& version = "2.31226.1.0") {
  OperationResult r = operation_success("Claude Desktop 已通过官方 MSIX 安装完成。");
  r.detected = ToolStatus{"claude-desktop", true, version, "C:\\Claude"};
  r.file = "C:\\Downloads\\Claude-2.msix";
  return r;
}

std::vector<std::string> progress(testing::HeadlessApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.desktop().events()) {
    if (e.name == "corvane:claude-desktop-progress") out.push_back(json::parse(e.payload_json)["message"]);
  }
  return out;
}

TEST(DesktopSetup, StepsAddOneLineEach) {
  const std::string base = "Claude Desktop 已通过官方 MSIX 安装完成。";
  struct Case {
    const char* name;
    Scripted works;
    bool localized_before;
    std::string version;
    bool ok;
    std::string message;
    std::vector<std::string> ran;
    std::vector<std::string> events;
  } cases[] = {
      {"both succeed", {}, false, "2.31226.1.0", true, base + "\n对话组件已就绪。\n桌面图标已创建。",
       {"code 2.31226.1.0", "shortcut"}, {"正在准备对话组件…", "正在创建桌面图标…"}},
      {"code fails: one line, no shortcut", {.code_ok = false}, true, "2.31226.1.0", false,
       base + kSetupFailed + "找不到 Code 组件" + kRepair, {"code 2.31226.1.0"}, {"正在准备对话组件…"}},
      {"shortcut fails, localisation still runs", {.shortcut_ok = false}, true, "2.31226.1.0", false,
       base + "\n对话组件已就绪。" + kSetupFailed + "创建桌面图标失败：boom" + kRepair + "\n10月汉化已完成，对话组件已就绪。",
       {"code 2.31226.1.0", "shortcut", "localize install", "detect"},
       {"正在准备对话组件…", "正在创建桌面图标…", "正在应用10月汉化…"}},
      {"version without release", {}, true, "3.0.0", false,
       base + "\n对话组件已就绪。\n桌面图标已创建。" + kSetupFailed +
           "当前 Claude Desktop 3.0.0 暂无匹配的汉化程序，请在 Corvane 中安装受支持的 9月、10月或 11月版本后重试。" + kRepair,
       {"code 3.0.0", "shortcut"}, {"正在准备对话组件…", "正在创建桌面图标…"}},
      {"run refused: its message", {.run = Scripted::Run::Refused}, true, "2.31226.1.0", false,
       base + "\n对话组件已就绪。\n桌面图标已创建。" + kSetupFailed + "已取消管理员授权。请再次点击，并在 Windows 弹窗中选择“是”。" +
           kRepair,
       {"code 2.31226.1.0", "shortcut", "localize install"}, {"正在准备对话组件…", "正在创建桌面图标…", "正在应用10月汉化…"}},
      {"run error: its text", {.run = Scripted::Run::Error}, true, "2.31226.1.0", false,
       base + "\n对话组件已就绪。\n桌面图标已创建。" + kSetupFailed + "已有汉化或恢复任务正在运行，请等待完成" + kRepair,
       {"code 2.31226.1.0", "shortcut", "localize install"}, {"正在准备对话组件…", "正在创建桌面图标…", "正在应用10月汉化…"}},
      {"not in effect afterwards", {.after = {true, false, true, "2.31226.1.0", "10月", ""}}, true, "2.31226.1.0", false,
       base + "\n对话组件已就绪。\n桌面图标已创建。" + kSetupFailed + "未能确认对应版本的汉化已生效" + kRepair,
       {"code 2.31226.1.0", "shortcut", "localize install", "detect"},
       {"正在准备对话组件…", "正在创建桌面图标…", "正在应用10月汉化…"}},
      {"another release in effect", {.after = {true, true, false, "2.31226.1.0", "11月", ""}}, true, "2.31226.1.0", false,
       base + "\n对话组件已就绪。\n桌面图标已创建。" + kSetupFailed + "未能确认对应版本的汉化已生效" + kRepair,
       {"code 2.31226.1.0", "shortcut", "localize install", "detect"},
       {"正在准备对话组件…", "正在创建桌面图标…", "正在应用10月汉化…"}},
  };
  for (auto& c : cases) {
    testing::TempEnv env;
    testing::HeadlessApp app;
    ASSERT_TRUE(app.ready());
    OperationResult out = finish_desktop_install(app.handle(), installed(c.version), c.localized_before, c.works.works());
    EXPECT_EQ(out.ok, c.ok) << c.name;
    EXPECT_EQ(out.message, c.message) << c.name;
    EXPECT_EQ(c.works.ran, c.ran) << c.name;
    EXPECT_EQ(progress(app), c.events) << c.name;
    // The other fields pass through; stderr is not touched.
    EXPECT_EQ(out.file, "C:\\Downloads\\Claude-2.msix") << c.name;
    EXPECT_EQ(out.stderr_text, "") << c.name;
    ASSERT_TRUE(out.detected) << c.name;
  }
}

TEST(DesktopSetup, FailedOrUnconfirmedInstallationsRunNoStep) {
  testing::TempEnv env;
  testing::HeadlessApp app;
  Scripted works;

  OperationResult failed = operation_failure("Claude Desktop 安装失败：x");
  OperationResult out = finish_desktop_install(app.handle(), failed, true, works.works());
  EXPECT_EQ(to_json(out), to_json(failed));

  for (std::optional<ToolStatus> detected : {std::optional<ToolStatus>(), std::optional(ToolStatus{"claude-desktop"})}) {
    OperationResult r = operation_success("Claude Desktop 已切换到所选版本。");
    r.detected = detected;
    out = finish_desktop_install(app.handle(), r, true, works.works());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "未能确认 Claude Desktop 的安装状态，请重新检测后重试。");
    EXPECT_EQ(out.stderr_text, "");
  }
  EXPECT_TRUE(works.ran.empty());
  EXPECT_TRUE(progress(app).empty());
}

}  // namespace
}  // namespace corvane
