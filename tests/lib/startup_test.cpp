// Start-up on the headless desktop: exit codes, the main window's life, the tray, a
// second start, and the five synchronous commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "desktop_background/tray.h"
#include "lib/app.h"
#include "models/relay_record.h"
#include "support/headless_app.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using corvane::testing::HeadlessApp;
using corvane::testing::read_file;
using corvane::testing::TempEnv;
using corvane::testing::write_file;
using nlohmann::json;
using platform::ButtonState;
using platform::MouseButton;
using platform::TrayEventKind;

// A round trip through the event loop: everything posted before it has run.
void settle(HeadlessApp& app) { (void)app.call("read_balance_alert"); }

void hide_main(HeadlessApp& app) {
  app.desktop().user_close("main");
  settle(app);
  ASSERT_FALSE(app.desktop().window("main")->visible);
}

bool shown_and_focused(HeadlessApp& app) {
  auto w = app.desktop().window("main");
  return w && w->visible && w->focused && !w->minimized;
}

std::size_t count_events(HeadlessApp& app, const std::string& name) {
  std::size_t n = 0;
  for (const auto& e : app.desktop().events()) n += e.name == name;
  return n;
}

bool wait_for_operation(HeadlessApp& app, const std::string& op) {
  for (int i = 0; i < 200; ++i) {
    for (const auto& o : app.desktop().operations()) {
      if (o == op) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

platform::WindowSpec alert_window() {
  platform::WindowSpec w;
  w.label = "balance-alert";
  w.url = "index.html?balance-alert=1";
  return w;
}

class Startup : public ::testing::Test {
 protected:
  TempEnv env;
};

TEST_F(Startup, OpensMainAndBuildsTheTray) {
  HeadlessApp app;
  ASSERT_TRUE(app.ready());
  auto main = app.desktop().window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(main->spec.width, 1360);

  auto tray = app.desktop().tray();
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->id, "corvane-tray");
  EXPECT_EQ(tray->tooltip, "Corvane · 后台运行中");
  ASSERT_EQ(tray->items.size(), 3u);
  EXPECT_FALSE(tray->menu_on_left_click);
  EXPECT_TRUE(app.desktop().events().empty());
  EXPECT_EQ(app.stop(), 0);
}

TEST_F(Startup, ATrayThatCannotBeBuiltEndsWith101) {
  platform::HeadlessOptions options;
  options.fail_tray = true;
  HeadlessApp app(options);
  EXPECT_FALSE(app.ready());
  EXPECT_EQ(app.stop(), 101);
}

TEST_F(Startup, ASecondStartHandsOverAndEndsWith0WithoutSetup) {
  platform::HeadlessOptions options;
  options.another_instance_running = true;
  HeadlessApp app(options);
  EXPECT_FALSE(app.ready());
  EXPECT_EQ(app.stop(), 0);
  EXPECT_FALSE(app.desktop().tray().has_value());
  EXPECT_FALSE(app.desktop().window("main").has_value());
}

TEST_F(Startup, ClosingMainHidesItAndTheProgramGoesOn) {
  HeadlessApp app;
  app.desktop().user_close("main");
  settle(app);
  auto main = app.desktop().window("main");
  ASSERT_TRUE(main.has_value()) << "main was destroyed";
  EXPECT_FALSE(main->visible);
  EXPECT_EQ(app.value("get_install_root"), json(nullptr));  // commands still answer
  EXPECT_FALSE(app.desktop().exit_code().has_value());

  // The tray's open item brings it back.
  app.desktop().tray_menu_click("open");
  settle(app);
  EXPECT_TRUE(shown_and_focused(app));
  EXPECT_EQ(count_events(app, "corvane:open-balance-home"), 0u);
}

// With no panel to show the tray, a hidden window could only come back through a second
// start: closing it quits, as the tray's exit item does, and nothing is hidden first.
TEST_F(Startup, WithoutATrayHostClosingMainEndsWith0) {
  platform::HeadlessOptions options;
  options.no_tray_host = true;
  HeadlessApp app(options);
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(app.desktop().tray().has_value()) << "the tray is still built";
  app.desktop().user_close("main");
  EXPECT_TRUE(wait_for_operation(app, "exit 0"));
  EXPECT_EQ(app.desktop().exit_code(), 0);
  const auto ops = app.desktop().operations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "hide main"), 0);
  EXPECT_EQ(app.stop(), 0);
}

TEST_F(Startup, ClosingAnyOtherWindowDestroysIt) {
  HeadlessApp app;
  ASSERT_TRUE(app.handle().desktop->create_window(alert_window()).ok());
  app.desktop().user_close("balance-alert");
  settle(app);
  EXPECT_FALSE(app.desktop().window("balance-alert").has_value());
  EXPECT_TRUE(app.desktop().window("main")->visible);
}

TEST_F(Startup, ASecondStartShowsMainAndIgnoresItsArguments) {
  HeadlessApp app;
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{}, std::vector<std::string>{"corvane.exe", "C:\\some file.txt", "--flag"}}) {
    hide_main(app);
    app.desktop().user_minimize("main");
    app.desktop().second_instance(argv, "C:\\Users\\me");
    settle(app);
    EXPECT_TRUE(shown_and_focused(app));
  }
  EXPECT_TRUE(app.desktop().events().empty());
}

TEST(Tray, MenuItems) {
  const auto items = tray_menu_items("Corvane");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "open");
  EXPECT_EQ(items[0].text, "打开 Corvane");
  EXPECT_EQ(items[1].id, "balance");
  EXPECT_EQ(items[1].text, "查看首页余额");
  EXPECT_EQ(items[2].id, "exit");
  EXPECT_EQ(items[2].text, "彻底退出");

  const auto test_build = tray_menu_items("Corvane 测试版");
  ASSERT_EQ(test_build.size(), 4u);
  EXPECT_EQ(test_build[3].id, "preview");
  EXPECT_EQ(test_build[3].text, "测试余额提醒（模拟 ¥0.30）");
  EXPECT_EQ(tray_menu_items("Corvane Test").size(), 3u);
}

TEST_F(Startup, OnlyALeftButtonReleaseClickShowsMain) {
  struct Case {
    TrayEventKind kind;
    MouseButton button;
    ButtonState state;
    bool shows;
  };
  const Case cases[] = {
      {TrayEventKind::Click, MouseButton::Left, ButtonState::Up, true},
      {TrayEventKind::Click, MouseButton::Left, ButtonState::Down, false},
      {TrayEventKind::Click, MouseButton::Right, ButtonState::Up, false},
      {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up, false},
      {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up, false},
      {TrayEventKind::Enter, MouseButton::Left, ButtonState::Up, false},
      {TrayEventKind::Move, MouseButton::Left, ButtonState::Up, false},
      {TrayEventKind::Leave, MouseButton::Left, ButtonState::Up, false},
  };
  HeadlessApp app;
  for (const Case& c : cases) {
    hide_main(app);
    app.desktop().tray_icon_event({c.kind, c.button, c.state});
    settle(app);
    EXPECT_EQ(app.desktop().window("main")->visible, c.shows)
        << static_cast<int>(c.kind) << " " << static_cast<int>(c.button) << " " << static_cast<int>(c.state);
  }
  EXPECT_TRUE(app.desktop().events().empty());
}

TEST_F(Startup, TrayBalanceShowsMainAndAsksForTheBalanceHome) {
  HeadlessApp app;
  hide_main(app);
  app.desktop().tray_menu_click("balance");
  auto event = app.desktop().wait_event("corvane:open-balance-home");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->payload_json, "null");
  EXPECT_TRUE(shown_and_focused(app));
}

TEST_F(Startup, TrayExitEndsWith0) {
  HeadlessApp app;
  app.desktop().tray_menu_click("exit");
  EXPECT_TRUE(wait_for_operation(app, "exit 0"));
  EXPECT_EQ(app.desktop().exit_code(), 0);
  EXPECT_EQ(app.stop(), 0);
}

TEST_F(Startup, UnknownTrayItemsDoNothing) {
  HeadlessApp app;
  hide_main(app);
  app.desktop().tray_menu_click("quit");
  settle(app);
  EXPECT_FALSE(app.desktop().window("main")->visible);
  EXPECT_FALSE(app.desktop().exit_code().has_value());
}

TEST_F(Startup, BalanceAlertIsNullAtStartAndThenTheLastPayload) {
  HeadlessApp app;
  EXPECT_EQ(app.value("read_balance_alert"), json(nullptr));
  const json payload = {{"balance", 0.3}, {"name", "Pellow"}, {"preview", false}, {"threshold", 1.0}};
  {
    std::lock_guard lock(app.handle().alerts->current_mutex);
    app.handle().alerts->current_json = payload.dump();
  }
  EXPECT_EQ(app.value("read_balance_alert"), payload);
  EXPECT_EQ(app.value("dismiss_balance_alert"), json(nullptr));
  EXPECT_EQ(app.value("read_balance_alert"), payload);  // not cleared by closing the alert
  // A synchronous command ignores whatever arguments the page sends.
  EXPECT_EQ(app.value("read_balance_alert", {{"x", 1}, {"name", 5}}), payload);
}

TEST_F(Startup, DismissDestroysTheAlertWindowOnlyWhenThereIsOne) {
  HeadlessApp app;
  const auto before = app.desktop().operations();
  EXPECT_EQ(app.value("dismiss_balance_alert"), json(nullptr));
  EXPECT_EQ(app.desktop().operations(), before);

  ASSERT_TRUE(app.handle().desktop->create_window(alert_window()).ok());
  EXPECT_EQ(app.value("dismiss_balance_alert", {{"ignored", true}}), json(nullptr));
  EXPECT_FALSE(app.desktop().window("balance-alert").has_value());
  EXPECT_TRUE(app.desktop().window("main").has_value());
}

TEST_F(Startup, OpenBalanceHomeShowsMainThenEmitsThenClosesTheAlert) {
  // Whether the alert window still exists at the moment of the event.
  auto desktop_at_emit = std::make_shared<platform::HeadlessDesktop*>(nullptr);
  auto alert_at_emit = std::make_shared<std::optional<bool>>();
  platform::HeadlessOptions options;
  options.on_event = [desktop_at_emit, alert_at_emit](const std::string& name, const std::string&) {
    if (name == "corvane:open-balance-home" && *desktop_at_emit != nullptr) {
      *alert_at_emit = (*desktop_at_emit)->window_exists("balance-alert");
    }
  };
  HeadlessApp app(options);
  *desktop_at_emit = &app.desktop();
  hide_main(app);
  ASSERT_TRUE(app.handle().desktop->create_window(alert_window()).ok());
  const auto before = app.desktop().operations().size();

  EXPECT_EQ(app.value("open_balance_home"), json(nullptr));
  const auto ops = app.desktop().operations();
  const std::vector<std::string> tail(ops.begin() + static_cast<std::ptrdiff_t>(before), ops.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"show main", "unminimize main", "set_focus main", "destroy balance-alert"}));
  EXPECT_EQ(count_events(app, "corvane:open-balance-home"), 1u);
  EXPECT_EQ(app.desktop().events().back().payload_json, "null");
  ASSERT_TRUE(alert_at_emit->has_value());
  EXPECT_TRUE(**alert_at_emit) << "the alert was destroyed before the event";
  EXPECT_TRUE(shown_and_focused(app));
  *desktop_at_emit = nullptr;
}

TEST_F(Startup, OpenBalanceHomeWithoutAlertStillShowsMain) {
  HeadlessApp app;
  hide_main(app);
  EXPECT_EQ(app.value("open_balance_home"), json(nullptr));
  EXPECT_TRUE(shown_and_focused(app));
  EXPECT_EQ(count_events(app, "corvane:open-balance-home"), 1u);
}

class RelayAuthRecord : public Startup {
 protected:
  fs::path file() { return pellow_auth_path(); }
};

TEST_F(RelayAuthRecord, WithoutAUsableRecordTheAccountIsNotAuthorized) {
  HeadlessApp app;
  const json not_authorized = {{"authorized", false}};
  EXPECT_EQ(app.value("read_pellow_balance_auth"), not_authorized);  // no file

  for (const char* content : {"[1,2]", "\"text\"", "null", "{broken", ""}) {
    write_file(file(), content);
    EXPECT_EQ(app.value("read_pellow_balance_auth"), not_authorized) << content;
  }
  fs::remove(file());
  fs::create_directories(file());  // a folder where the file belongs cannot be read
  EXPECT_EQ(app.value("read_pellow_balance_auth"), not_authorized);
}

TEST_F(RelayAuthRecord, TokensNeverLeaveTheFile) {
  const json record = {{"accessToken", "at-secret"}, {"authorized", true},  {"grantToken", "gt-secret"},
                       {"userId", 42},               {"username", "chen"}};
  write_file(file(), record.dump());
  HeadlessApp app;
  const auto reply = app.call("read_pellow_balance_auth", {{"accessToken", "x"}});
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(json::parse(reply.body), (json{{"authorized", true}, {"userId", 42}, {"username", "chen"}}));
  EXPECT_EQ(reply.body.find("secret"), std::string::npos);
  EXPECT_EQ(json::parse(read_file(file())), record);  // the file keeps them
}

}  // namespace
}  // namespace corvane
