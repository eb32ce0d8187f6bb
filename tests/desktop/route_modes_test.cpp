#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/desktop_code_seam.h"
#include "desktop/desktop_config.h"
#include "desktop/route_startup.h"
#include "desktop_gateway/gateway_server.h"
#include "desktop_gateway/gateway_state.h"
#include "lib/common/files.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "models/credentials.h"
#include "platform/os.h"
#include "platform/socket.h"
#include "support/headless_app.h"
#include "support/local_server.h"
#include "support/settings_guard.h"
#include "support/os_error_text.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
using nlohmann::json;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char* kRouteMessage =
    "Claude Desktop 已应用所选中转模型，Corvane 会自动转换模型名称。请保持 Corvane 在后台运行，并完全退出后重新打开 "
    "Claude Desktop。";

using testing::free_port;

// Holds the port like another program would.
struct PortHolder {
  platform::Socket socket;
  explicit PortHolder(int port) {
    // An ended application's gateway stops when its last handle goes, which a task thread
    // may hold a moment longer: wait for the port rather than race it.
    for (int i = 0; i < 200 && platform::listen_loopback(static_cast<std::uint16_t>(port), 1, socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~PortHolder() { platform::close_socket(socket); }
};

// The system's text for a port in use: EADDRINUSE here, WSAEADDRINUSE on Windows.
std::string port_in_use_text() {
  return platform::socket_error_text(std::error_code(platform::is_windows() ? 10048 : 98, std::system_category()));
}

json glm() {
  return json{{"id", "p1"}, {"name", "GLM"}, {"baseUrl", "https://relay.example/api"}, {"apiKey", "sk-glm"},
              {"model", "glm-4.6"}, {"extra", {{"kept", true}}}};
}
json claude_direct() {
  return json{{"baseUrl", "https://relay.example"}, {"authToken", "tok"}, {"model", "claude-sonnet-4-6"}};
}

class RouteModes : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = free_port();
    settings().desktop.gateway_port = static_cast<std::uint16_t>(port_);
    settings().desktop.detection_timeout_seconds = 2;
    paths_ = desktop_config_paths();
  }
  void TearDown() override {
    set_write_fault(std::nullopt);
  }
  // Each application has its gateway of its own, stopped when the application ends.
  static bool running(const AppHandle& app) { return gateway::local_gateway_status(app).running; }
  json file(const fs::path& p) { return json::parse(read_file(p)); }
  fs::path claude_settings() { return env_.home() / ".claude/settings.json"; }

  testing::SettingsGuard guard_;
  testing::TempEnv env_;
  int port_ = 0;
  DesktopConfigPaths paths_;
};

TEST_F(RouteModes, ConfigureInRouteMode) {
  testing::HeadlessApp app;
  json out = app.value("configure_claude_desktop", {{"provider", glm()}});
  EXPECT_EQ(out["mode"], "route");
  EXPECT_EQ(out["ok"], true);
  EXPECT_EQ(out["codePrepared"], false);
  EXPECT_EQ(out["file"], path_utf8(paths_.entry));
  EXPECT_EQ(out["message"], std::string(kRouteMessage) + "\nCode 首次组件未就绪：请先安装 Claude Desktop。");
  EXPECT_TRUE(running(app.handle()));
  EXPECT_EQ(file(paths_.entry)["inferenceGatewayBaseUrl"], "http://127.0.0.1:" + std::to_string(port_) + "/claude-desktop");
  EXPECT_EQ(file(paths_.official)["deploymentMode"], "3p");
  // The route provider file holds the whole record, its credential protected.
  json stored = file(route_provider_path());
  EXPECT_TRUE(models::is_protected(stored["apiKey"].get<std::string>()));
  auto back = read_route_provider();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->raw, glm());
  EXPECT_EQ(app.value("local_route_status")["configured"], true);
}

TEST_F(RouteModes, ConfigureInDirectModeRemovesTheRoute) {
  testing::HeadlessApp app;
  app.value("configure_claude_desktop", {{"provider", glm()}});
  ASSERT_TRUE(running(app.handle()));
  json out = app.value("configure_claude_desktop", {{"provider", claude_direct()}});
  EXPECT_EQ(out["mode"], "direct");
  EXPECT_EQ(out["message"].get<std::string>().substr(0, out["message"].get<std::string>().find('\n')),
            "Claude Desktop 已配置为第三方网关直连。请完全退出后重新打开 Claude Desktop。");
  EXPECT_FALSE(running(app.handle()));
  EXPECT_FALSE(fs::exists(route_provider_path()));
  EXPECT_EQ(file(paths_.entry)["inferenceGatewayBaseUrl"], "https://relay.example");
  EXPECT_EQ(file(paths_.entry)["inferenceGatewayApiKey"], "tok");

  json deepseek = {{"baseUrl", "https://api.deepseek.com"}, {"apiKey", "k"}, {"model", "deepseek-chat"}};
  std::string message = app.value("configure_claude_desktop", {{"provider", deepseek}})["message"];
  EXPECT_EQ(message.substr(0, message.find('\n')),
            "Claude Desktop 已直连 DeepSeek 官方 Anthropic 接口；已自动使用 Claude 模型别名，由 DeepSeek "
            "服务端映射到对应模型。请完全退出后重新打开 Claude Desktop。");
  EXPECT_EQ(app.value("local_route_status")["configured"], false);
}

TEST_F(RouteModes, ConfigureRefusesAnUnusableProviderAndChangesNothing) {
  testing::HeadlessApp app;
  json bad = glm();
  bad["authScheme"] = "Bearer";
  EXPECT_EQ(app.error("configure_claude_desktop", {{"provider", bad}}), "Gateway 鉴权方式只支持 bearer 或 x-api-key。");
  EXPECT_FALSE(fs::exists(paths_.official));
  EXPECT_FALSE(running(app.handle()));
}

TEST_F(RouteModes, RouteModeRollBackWhenGatewayRanBefore) {
  testing::HeadlessApp app;
  app.value("configure_claude_desktop", {{"provider", glm()}});
  const std::string before = read_file(route_provider_path());
  json other = glm();
  other["apiKey"] = "sk-other";
  set_write_fault(WriteFault{paths_.index, "写入失败"});
  EXPECT_EQ(app.error("configure_claude_desktop", {{"provider", other}}), "写入失败");
  EXPECT_EQ(read_file(route_provider_path()), before);
  EXPECT_TRUE(running(app.handle()));
}

TEST_F(RouteModes, RouteModeRollBackWhenGatewayWasStopped) {
  testing::HeadlessApp app;
  set_write_fault(WriteFault{paths_.index, "写入失败"});
  EXPECT_EQ(app.error("configure_claude_desktop", {{"provider", glm()}}), "写入失败");
  EXPECT_FALSE(fs::exists(route_provider_path()));
  EXPECT_FALSE(running(app.handle()));
  EXPECT_FALSE(fs::exists(paths_.official));
}

TEST_F(RouteModes, UnreadableRouteProviderFileIsRefusedBeforeAnyWrite) {
  testing::HeadlessApp app;
  // A folder where the route provider file belongs: it exists but cannot be read.
  fs::create_directories(route_provider_path());
  write_file(paths_.official, R"({"deploymentMode":"1p"})");
  for (const json& provider : {glm(), claude_direct()}) {
    EXPECT_EQ(app.error("configure_claude_desktop", {{"provider", provider}}), testing::os_error_display(21, 5));
    EXPECT_TRUE(fs::is_directory(route_provider_path()));
    EXPECT_EQ(read_file(paths_.official), R"({"deploymentMode":"1p"})");
    EXPECT_FALSE(fs::exists(paths_.entry));
    EXPECT_FALSE(running(app.handle()));
  }
}

TEST_F(RouteModes, CodeComponentMessageWhenReady) {
  testing::HeadlessApp app;
  set_prepare_desktop_code(app.handle(), [](const AppHandle&) -> Result<nlohmann::ordered_json> {
    nlohmann::ordered_json r;
    r["ok"] = true;
    r["message"] = "对话组件已就绪。";
    return r;
  });
  json out = app.value("configure_claude_desktop", {{"provider", claude_direct()}});
  EXPECT_EQ(out["codePrepared"], true);
  std::string message = out["message"];
  EXPECT_EQ(message.substr(message.find('\n') + 1), "对话组件已就绪。");

  set_prepare_desktop_code(app.handle(),
                           [](const AppHandle&) -> Result<nlohmann::ordered_json> { throw std::runtime_error("boom"); });
  EXPECT_EQ(app.error("configure_claude_desktop", {{"provider", claude_direct()}}), "task panicked: boom");
  EXPECT_EQ(file(paths_.third_party)["deploymentMode"], "3p");
}

TEST_F(RouteModes, RestoreOfficialWhenNeverConfigured) {
  testing::HeadlessApp app;
  EXPECT_EQ(app.value("restore_claude_desktop_official"),
            json({{"message", "已恢复 Claude Desktop 官方登录模式，请完全退出后重新打开 Claude Desktop。"}, {"ok", true}}));
  EXPECT_EQ(file(paths_.official), json({{"deploymentMode", "1p"}}));
  EXPECT_EQ(file(paths_.third_party), json({{"deploymentMode", "1p"}}));
  EXPECT_EQ(file(paths_.index), json({{"entries", json::array()}}));
}

TEST_F(RouteModes, RestoreOfficialAfterRouteKeepsOtherPrograms) {
  testing::HeadlessApp app;
  app.value("configure_claude_desktop", {{"provider", glm()}});
  json index = file(paths_.index);
  index["entries"].insert(index["entries"].begin(), json{{"id", "theirs"}});
  index["appliedId"] = "theirs";
  write_file(paths_.index, index.dump());
  app.value("restore_claude_desktop_official");
  EXPECT_EQ(file(paths_.index), json({{"appliedId", "theirs"}, {"entries", json::array({json{{"id", "theirs"}}})}}));
  EXPECT_FALSE(fs::exists(paths_.entry));
  EXPECT_FALSE(fs::exists(route_provider_path()));
  EXPECT_FALSE(running(app.handle()));
}

TEST_F(RouteModes, RouteSwitchOnAndOff) {
  testing::HeadlessApp app;
  EXPECT_EQ(app.error("set_claude_desktop_route", {{"enabled", true}, {"desktopProvider", nullptr}}),
            "请先在“Claude Desktop”模型配置中保存一个模型。");
  json partial = glm();
  partial["authToken"] = "";
  EXPECT_EQ(app.error("set_claude_desktop_route", {{"enabled", true}, {"desktopProvider", partial}}),
            "请先完整填写 Claude Desktop 的 API 地址和 API Key。");

  json on = app.value("set_claude_desktop_route", {{"enabled", true}, {"desktopProvider", glm()}});
  EXPECT_EQ(on, json({{"enabled", true},
                      {"message", "Claude Desktop 路由已开启；Claude Desktop 与 Claude Code 现使用桌面端模型配置。请完全退出后重新打开 Claude Desktop。"},
                      {"ok", true}}));
  EXPECT_TRUE(running(app.handle()));
  EXPECT_TRUE(fs::exists(claude_settings()));
  EXPECT_EQ(app.value("local_route_status")["configured"], true);

  const std::string code_settings = read_file(claude_settings());
  json off = app.value("set_claude_desktop_route", {{"enabled", false}, {"cliProvider", nullptr}});
  EXPECT_EQ(off, json({{"enabled", false}, {"message", "Claude Desktop 路由已关闭；Claude Code 已恢复使用 CLI 模型配置。"}, {"ok", true}}));
  EXPECT_EQ(read_file(claude_settings()), code_settings);
  EXPECT_FALSE(running(app.handle()));
  EXPECT_EQ(file(paths_.third_party)["deploymentMode"], "1p");
}

TEST_F(RouteModes, RouteOnWithThePortTaken) {
  PortHolder holder(port_);
  testing::HeadlessApp app;
  EXPECT_EQ(app.error("set_claude_desktop_route", {{"enabled", true}, {"desktopProvider", glm()}}),
            "无法启动本地路由端口 " + std::to_string(port_) + "：" + port_in_use_text());
  EXPECT_TRUE(fs::exists(route_provider_path()));
  EXPECT_FALSE(fs::exists(paths_.official));
  EXPECT_FALSE(fs::exists(paths_.entry));
}

TEST_F(RouteModes, LocalRouteCommands) {
  testing::HeadlessApp app;
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/claude-desktop";
  EXPECT_EQ(app.value("start_local_route"), json({{"ok", true}, {"port", port_}, {"running", true}, {"url", url}}));
  EXPECT_EQ(app.value("start_local_route"), json({{"ok", true}, {"port", port_}, {"running", true}}));
  EXPECT_EQ(app.value("stop_local_route"), json({{"ok", true}, {"port", port_}, {"running", false}}));
  EXPECT_EQ(app.value("stop_local_route"), json({{"ok", true}, {"port", port_}, {"running", false}}));
  EXPECT_EQ(app.value("local_route_status"), json({{"configured", false}, {"port", port_}, {"running", false}, {"url", url}}));
}

TEST_F(RouteModes, StartUpStartsTheGatewayOnlyWhenDesktopUsesIt) {
  AppHandle bare;
  bare.gateway = std::make_shared<gateway::GatewayState>();
  EXPECT_EQ(start_gateway_if_desktop_uses_it(bare), std::nullopt);
  EXPECT_FALSE(running(bare));
  {
    testing::HeadlessApp app;
    app.value("configure_claude_desktop", {{"provider", glm()}});
  }
  // The ended application's gateway may hold the port a moment longer (see PortHolder).
  { PortHolder wait_for_the_port(port_); }
  {
    testing::HeadlessApp app;  // start-up runs the check
    EXPECT_EQ(app.value("local_route_status")["running"], true);
  }
  PortHolder holder(port_);
  ::testing::internal::CaptureStderr();
  {
    testing::HeadlessApp app;
    EXPECT_TRUE(app.ready());
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Claude Desktop 网关启动失败：无法启动本地路由端口 " + std::to_string(port_) + "：" + port_in_use_text()),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace corvane
