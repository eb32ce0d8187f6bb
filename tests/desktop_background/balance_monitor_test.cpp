// The background balance check and the low-balance alert window, on the headless desktop
// with a fake clock, a local DeepSeek balance service and a local relay.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "desktop_background/balance_monitor.h"
#include "desktop_background/tray.h"
#include "lib/common/settings.h"
#include "models/relay_fixture.h"
#include "models/relay_record.h"
#include "support/headless_app.h"
#include "support/settings_guard.h"

namespace corvane {
namespace {
using nlohmann::json;

json deepseek_reply(const std::string& total, const std::string& currency = "CNY") {
  return {{"is_available", true}, {"balance_infos", {{{"currency", currency}, {"total_balance", total}}}}};
}

TEST(BalanceRules, WhatCountsAsLow) {
  struct Case {
    json balance;
    bool low;
  };
  const std::vector<Case> cases = {
      {{{"ok", true}, {"currency", "CNY"}, {"balance", 0.99}}, true},
      {{{"ok", true}, {"currency", "cny"}, {"balance", -3}}, true},
      {{{"ok", true}, {"currency", "CNY"}, {"balance", 1.0}}, false},
      {{{"ok", true}, {"currency", "CNY"}, {"balance", 1}}, false},
      {{{"ok", true}, {"currency", "USD"}, {"balance", 0.01}}, false},
      {{{"ok", true}, {"currency", "CNYX"}, {"balance", 0.5}}, false},
      {{{"ok", true}, {"balance", 0.5}}, false},
      {{{"ok", true}, {"currency", "CNY"}, {"balance", "0.5"}}, false},
      {{{"ok", true}, {"currency", "CNY"}, {"balance", nullptr}}, false},
      {{{"ok", "true"}, {"currency", "CNY"}, {"balance", 0.5}}, false},
      {{{"ok", false}, {"currency", "CNY"}, {"balance", 0.5}}, false},
      {{{"ok", true}, {"unlimited", true}, {"currency", "CNY"}, {"balance", 0.5}}, false},
      {{{"ok", true}, {"unlimited", "true"}, {"currency", "CNY"}, {"balance", 0.5}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(balance_is_low(c.balance), c.low) << c.balance;
}

TEST(BalanceRules, TheProviderInUse) {
  const json a = {{"name", "A"}, {"baseUrl", "https://a"}};
  const json b = {{"name", "B"}, {"baseUrl", "https://b"}};
  const json c = {{"name", "C"}, {"baseUrl", " "}};
  const json empty = {{"name", "E"}, {"baseUrl", ""}};
  struct Case {
    json snapshot;
    std::optional<json> chosen;
  };
  const std::vector<Case> cases = {
      {{{"ccSwitchActive", a}, {"active", b}}, a},
      {{{"ccSwitchActive", empty}, {"ccSwitchProviders", {b, a}}}, b},
      {{{"ccSwitchActive", empty}, {"ccSwitchProviders", json::array()}, {"active", a}}, a},
      {{{"ccSwitchProviders", {empty, a}}, {"active", c}}, c},  // only the first element counts; blanks are content
      {{{"active", {{"baseUrl", 5}}}, {"providers", {b}}}, b},
      {{{"providers", {empty, a}}}, std::nullopt},
      {json::object(), std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(active_provider_of_snapshot(k.snapshot), k.chosen) << k.snapshot;
}

TEST(BalanceRules, RelayBaseAndAlertKeys) {
  testing::RelaySettingsScope scope("https://pellow.test");
  for (const char* url : {"https://pellow.test/v1", "https://WWW.pellow.test", "https://www.www.Pellow.Test:8443/x",
                          "http://pellow.test"}) {
    EXPECT_TRUE(is_relay_base_url(url)) << url;
  }
  for (const char* url : {"https://api.pellow.test", "https://wwwpellow.test", "pellow.test", "https://pellow.test.cn"}) {
    EXPECT_FALSE(is_relay_base_url(url)) << url;
  }
  EXPECT_FALSE(is_relay_base_url(json(5)));
  EXPECT_EQ(provider_alert_key({{"name", "DS"}, {"baseUrl", "https://x"}}), "DS|https://x");
  EXPECT_EQ(provider_alert_key({{"name", 3}, {"baseUrl", "https://x"}}), "|https://x");
  EXPECT_EQ(relay_alert_key(), "pellow.test|balance-grant");
}

TEST(BalanceRules, AlertPlacementOnTheMonitor) {
  constexpr int kMax = std::numeric_limits<std::int32_t>::max();
  constexpr int kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    platform::Monitor monitor;
    std::pair<int, int> at;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1080, 1.0}, {1482, 818}},
      {{0, 0, 1920, 1080, 1.5}, {1263, 687}},          // 438 × 1.5 = 657, 262 × 1.5 = 393
      {{1920, -200, 2560, 1440, 1.25}, {3933, 913}},   // 547.5 → 547, 327.5 → 327
      {{-2560, -1440, 2560, 1440, 1.25}, {-547, -327}},  // left of and above the primary monitor
      {{-3840, 0, 3840, 2160, 2.0}, {-876, 1636}},
      {{0, 0, 100, 100, 0.999}, {-337, -161}},          // 437.562 → 437, 261.738 → 261
      {{0, 0, 100, 100, std::nan("")}, {100, 100}},     // not a number counts as 0
      {{0, 0, 1920, 1080, 1e300}, {1920 - kMax, 1080 - kMax}},  // the product saturates
      {{0, 0, 1920, 1080, std::numeric_limits<double>::infinity()}, {1920 - kMax, 1080 - kMax}},
      {{0, 0, 1920, 1080, -1e300}, {kMax, kMax}},      // x + w − INT32_MIN saturates too
      {{kMin, kMin, 0, 0, 1.0}, {kMin, kMin}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alert_window_position(c.monitor), c.at)
        << c.monitor.x << "," << c.monitor.y << " " << c.monitor.width << "x" << c.monitor.height << " @"
        << c.monitor.scale;
  }

  const auto spec = alert_window_spec();
  EXPECT_EQ(spec.label, "balance-alert");
  EXPECT_EQ(spec.url, "index.html?balance-alert=1");
  EXPECT_EQ(spec.title, "Corvane · 余额不足");
  EXPECT_EQ(spec.width, 420);
  EXPECT_EQ(spec.height, 194);
  EXPECT_FALSE(spec.decorations);
  EXPECT_FALSE(spec.resizable);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_FALSE(spec.skip_taskbar);
  EXPECT_FALSE(spec.visible);
  EXPECT_TRUE(spec.focus);
  EXPECT_FALSE(spec.center);
  EXPECT_FALSE(spec.x.has_value());  // moved in physical pixels once it exists
}

// Holds auto-close timers until the test lets each go (timers are told apart by their length).
class TimerGate {
 public:
  static constexpr std::chrono::milliseconds kAutoClose{777};

  explicit TimerGate(std::chrono::milliseconds first_wait) {
    settings().relay.alert_auto_close = kAutoClose;
    settings().relay.monitor_first_wait = first_wait;
    settings().relay.sleeper = [this](std::chrono::milliseconds d) {
      if (d != kAutoClose) {
        std::this_thread::sleep_for(d);
        return;
      }
      std::unique_lock lock(mutex_);
      const int ticket = ++arrived_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_ >= ticket; });
    };
  }
  bool wait_arrived(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= n; });
  }
  void release(int n) {
    std::lock_guard lock(mutex_);
    released_ = std::max(released_, n);
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
  int released_ = 0;
};

// A pass of the check against local services, with the clock in the test's hands.
class BalanceCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    deepseek_.server().Get("/user/balance", [this](const httplib::Request&, httplib::Response& res) {
      ++deepseek_requests_;
      if (during_query_) during_query_();
      res.set_content(deepseek_answer().dump(), "application/json");
    });
    deepseek_.start();
    settings().models.deepseek_api_host = "127.0.0.1";
    settings().relay.clock = [this] { return now_.load(); };
    settings().relay.sleeper = nullptr;
  }
  void TearDown() override {
    app_.reset();
  }

  void start_app(platform::HeadlessOptions options = {}) {
    app_ = std::make_unique<testing::HeadlessApp>(options);
    ASSERT_TRUE(app_->ready());
  }
  const AppHandle& handle() { return app_->handle(); }
  // One pass with the low DeepSeek balance on a desktop of `options`: the alert window it left.
  std::optional<platform::HeadlessWindow> alert_after_a_pass(const platform::HeadlessOptions& options) {
    start_app(options);
    use_provider(deepseek_provider());
    check_balance_alert(handle());
    return app_->desktop().window("balance-alert");
  }

  json deepseek_provider(const std::string& name = "DS") const {
    return {{"name", name}, {"baseUrl", deepseek_.url("/anthropic")}, {"apiKey", "sk-test"}};
  }
  void use_provider(const json& provider) {
    testing::write_file(env_.localappdata() / "Corvane" / "model-config.json", json{{"active", provider}}.dump());
  }
  void set_deepseek(json answer) {
    std::lock_guard lock(mutex_);
    deepseek_answer_ = std::move(answer);
  }
  json deepseek_answer() {
    std::lock_guard lock(mutex_);
    return deepseek_answer_;
  }
  int alerts_opened() {
    const auto ops = app_->desktop().operations();
    return static_cast<int>(std::count(ops.begin(), ops.end(), "create balance-alert"));
  }
  std::optional<double> history(const std::string& key) {
    std::lock_guard lock(handle().alerts->history_mutex);
    auto it = handle().alerts->history.find(key);
    if (it == handle().alerts->history.end()) return std::nullopt;
    return it->second;
  }
  json current_alert() { return app_->value("read_balance_alert"); }

  testing::SettingsGuard guard_;
  testing::TempEnv env_;
  testing::LocalRelay relay_;
  testing::RelaySettingsScope scope_{relay_.base()};
  testing::LocalServer deepseek_;
  std::mutex mutex_;
  json deepseek_answer_ = deepseek_reply("0.99");
  std::atomic<int> deepseek_requests_{0};
  std::function<void()> during_query_;
  std::atomic<double> now_{1000.0};
  std::unique_ptr<testing::HeadlessApp> app_;
};

TEST_F(BalanceCheck, BelowOneYuanAlertsAtOnceWithTheWindowInTheCorner) {
  platform::HeadlessOptions options;
  options.monitor = platform::Monitor{0, 0, 1920, 1080, 1.5};
  const auto window = alert_after_a_pass(options);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
  EXPECT_EQ(window->spec.width, 420);
  EXPECT_EQ(window->spec.height, 194);
  EXPECT_FALSE(window->spec.decorations);
  EXPECT_TRUE(window->spec.always_on_top);
  EXPECT_EQ(window->position, (std::pair{1263, 687}));
  EXPECT_EQ(window->attention, platform::AttentionKind::Critical);
  // Created hidden, placed, shown, focused, and only then the request for attention.
  const auto ops = app_->desktop().operations();
  const auto created = std::find(ops.begin(), ops.end(), "create balance-alert");
  ASSERT_NE(created, ops.end());
  EXPECT_EQ(std::vector<std::string>(created, ops.end()),
            (std::vector<std::string>{"create balance-alert", "set_position balance-alert 1263,687",
                                      "show balance-alert", "set_focus balance-alert",
                                      "request_attention balance-alert critical"}));

  EXPECT_EQ(current_alert(), json::parse(R"({"balance":0.99,"name":"DS","preview":false,"threshold":1.0})"));
  EXPECT_EQ(history("DS|" + deepseek_.url("/anthropic")), 1000.0);
}

TEST_F(BalanceCheck, OneYuanIsEnoughAndClearsTheKey) {
  start_app();
  const json provider = deepseek_provider();
  use_provider(provider);
  {
    std::lock_guard lock(handle().alerts->history_mutex);
    handle().alerts->history[provider_alert_key(provider)] = 10.0;
  }
  set_deepseek(deepseek_reply("1.00"));
  check_balance_alert(handle());
  EXPECT_EQ(alerts_opened(), 0);
  EXPECT_FALSE(history(provider_alert_key(provider)));
  EXPECT_EQ(current_alert(), nullptr);
}

TEST_F(BalanceCheck, ALowBalanceAlertsAgainOnlyAfterNineHundredSeconds) {
  start_app();
  use_provider(deepseek_provider());
  check_balance_alert(handle());
  EXPECT_EQ(alerts_opened(), 1);
  for (double later : {120.0, 840.0, 899.9}) {
    now_ = 1000.0 + later;
    check_balance_alert(handle());
  }
  EXPECT_EQ(alerts_opened(), 1);
  now_ = 1900.0;
  check_balance_alert(handle());
  EXPECT_EQ(alerts_opened(), 2);
  EXPECT_EQ(history(provider_alert_key(deepseek_provider())), 1900.0);
  // A recovery in between lets the next fall alert at once.
  set_deepseek(deepseek_reply("5"));
  now_ = 1901.0;
  check_balance_alert(handle());
  set_deepseek(deepseek_reply("0.2"));
  now_ = 1902.0;
  check_balance_alert(handle());
  EXPECT_EQ(alerts_opened(), 3);
}

TEST_F(BalanceCheck, UsdAndUnqueryableProvidersNeverAlert) {
  start_app();
  use_provider(deepseek_provider());
  set_deepseek(deepseek_reply("0.01", "USD"));
  check_balance_alert(handle());
  use_provider({{"name", "Other"}, {"baseUrl", "https://other.example"}, {"apiKey", "k"}});
  check_balance_alert(handle());
  EXPECT_EQ(alerts_opened(), 0);
  EXPECT_EQ(deepseek_requests_, 1);  // the other provider's query asks nobody
}

TEST_F(BalanceCheck, AProviderSwitchedDuringTheQueryGivesNoAlert) {
  start_app();
  const json provider = deepseek_provider();
  use_provider(provider);
  {
    std::lock_guard lock(handle().alerts->history_mutex);
    handle().alerts->history[provider_alert_key(provider)] = 5.0;
  }
  now_ = 5000.0;
  during_query_ = [this] { use_provider(deepseek_provider("DS 2")); };
  check_balance_alert(handle());
  EXPECT_EQ(alerts_opened(), 0);
  EXPECT_EQ(history(provider_alert_key(provider)), 5.0);
}

TEST_F(BalanceCheck, ARelayBaseWithWwwAndAGrantTakesTheRelayBranch) {
  start_app();
  use_provider({{"name", "Pellow"}, {"baseUrl", "https://WWW.pellow.test/api"}, {"apiKey", "k"}});
  ASSERT_TRUE(save_pellow_auth({{"ok", true}, {"grantToken", "g-0123456789abcdef0123456789abcdef"}}));
  relay_.set_balance(json{{"ok", true}, {"balance", 0.5}, {"currency", "CNY"}, {"name", "小王"}});
  check_balance_alert(handle());
  EXPECT_EQ(alerts_opened(), 1);
  EXPECT_EQ(current_alert()["name"], "小王");
  EXPECT_TRUE(history("pellow.test|balance-grant"));
  EXPECT_EQ(deepseek_requests_, 0);
  ASSERT_EQ(relay_.requests().size(), 1u);
  EXPECT_EQ(relay_.requests()[0].authorization, "Bearer g-0123456789abcdef0123456789abcdef");

  // Without a name in the reply the account is named after the relay host.
  relay_.set_balance(json{{"ok", true}, {"balance", 0.5}, {"currency", "CNY"}});
  now_ = 99999.0;
  check_balance_alert(handle());
  EXPECT_EQ(current_alert()["name"], "pellow.test 账户");

  // Without a saved grant the same provider is an ordinary one, and never alerts.
  ASSERT_TRUE(delete_pellow_auth());
  now_ = 999999.0;
  check_balance_alert(handle());
  EXPECT_EQ(alerts_opened(), 2);
  EXPECT_EQ(relay_.requests().size(), 2u);
}

TEST_F(BalanceCheck, ANewAlertReplacesTheOpenOneAndTheOldTimerLeavesItAlone) {
  TimerGate gate(std::chrono::hours(1));
  start_app();
  ASSERT_TRUE(show_balance_alert(handle(), "第一", 0.5, false));
  ASSERT_TRUE(gate.wait_arrived(1));
  preview_balance_alert(handle());  // the tray's test alert
  ASSERT_TRUE(gate.wait_arrived(2));
  const auto ops = app_->desktop().operations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "destroy balance-alert"), 1);
  EXPECT_EQ(current_alert(), json::parse(R"({"balance":0.3,"name":"测试供应商","preview":true,"threshold":1.0})"));

  gate.release(1);  // the first alert's time is up
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(app_->desktop().window("balance-alert"));

  gate.release(2);  // the second's is up too
  for (int i = 0; i < 200 && app_->desktop().window_exists("balance-alert"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(app_->desktop().window_exists("balance-alert"));
  // The payload outlives the window, and the test alert never touched the history.
  EXPECT_EQ(current_alert()["preview"], true);
  std::lock_guard lock(handle().alerts->history_mutex);
  EXPECT_TRUE(handle().alerts->history.empty());
}

TEST_F(BalanceCheck, WithoutTheMainWindowsMonitorTheSystemPlacesTheAlert) {
  struct Case {
    const char* what;
    bool main_window;
    std::optional<platform::Monitor> monitor;
    bool query_fails;
  };
  const std::vector<Case> cases = {
      {"no main window", false, platform::Monitor{0, 0, 1920, 1080, 1.0}, false},
      {"its monitor unknown", true, std::nullopt, false},
      {"the monitor query fails", true, platform::Monitor{0, 0, 1920, 1080, 1.0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::HeadlessOptions options;
    options.monitor = c.monitor;
    options.monitor_query_fails = c.query_fails;
    start_app(options);
    if (!c.main_window) {
      ASSERT_TRUE(app_->desktop().destroy("main"));
    }
    ASSERT_TRUE(show_balance_alert(handle(), "DS", 0.5, false));
    const auto window = app_->desktop().window("balance-alert");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->position.has_value());
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->attention, platform::AttentionKind::Critical);
    app_.reset();
  }
}

TEST_F(BalanceCheck, AMoveThatFailsLeavesTheAlertHiddenAndTheKeyUnrecorded) {
  platform::HeadlessOptions options;
  options.move_fails = true;
  const auto window = alert_after_a_pass(options);
  ASSERT_TRUE(window);  // the next alert destroys it
  EXPECT_FALSE(window->visible);
  EXPECT_FALSE(window->attention.has_value());
  EXPECT_FALSE(history(provider_alert_key(deepseek_provider())));  // the next pass tries again
  EXPECT_EQ(current_alert()["name"], "DS");                        // stored before the window work
}

TEST_F(BalanceCheck, FocusAndAttentionFailuresLeaveTheAlertShown) {
  struct Case {
    bool focus_fails;
    bool attention_fails;
  };
  for (const auto& c : std::vector<Case>{{true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(std::string("focus fails ") + (c.focus_fails ? "yes" : "no") + ", attention fails " +
                 (c.attention_fails ? "yes" : "no"));
    platform::HeadlessOptions options;
    options.focus_fails = c.focus_fails;
    options.attention_fails = c.attention_fails;
    const auto window = alert_after_a_pass(options);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->focused, !c.focus_fails);
    // The request for attention is still made after a refused focus.
    const auto ops = app_->desktop().operations();
    const auto focus = std::find(ops.begin(), ops.end(), "set_focus balance-alert");
    ASSERT_NE(focus, ops.end());
    ASSERT_NE(focus + 1, ops.end());
    EXPECT_EQ(*(focus + 1), "request_attention balance-alert critical");
    // The alert counts as shown: the key is recorded, so the next pass does not alert again.
    EXPECT_TRUE(history(provider_alert_key(deepseek_provider())));
    app_.reset();
  }
}

TEST_F(BalanceCheck, TheAlertsCommands) {
  start_app();
  EXPECT_EQ(current_alert(), nullptr);
  EXPECT_EQ(app_->value("dismiss_balance_alert"), nullptr);  // nothing open: nothing happens

  ASSERT_TRUE(show_balance_alert(handle(), "DS", 0.25, false));
  EXPECT_EQ(app_->value("dismiss_balance_alert"), nullptr);
  EXPECT_FALSE(app_->desktop().window_exists("balance-alert"));
  EXPECT_EQ(current_alert()["balance"], 0.25);

  ASSERT_TRUE(show_balance_alert(handle(), "DS", 0.25, false));
  ASSERT_TRUE(app_->desktop().hide("main"));
  app_->desktop().user_minimize("main");
  const auto before = app_->desktop().operations().size();
  EXPECT_EQ(app_->value("open_balance_home", {{"ignored", 1}}), nullptr);
  const auto ops = app_->desktop().operations();
  const std::vector<std::string> tail(ops.begin() + static_cast<long>(before), ops.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"show main", "unminimize main", "set_focus main", "destroy balance-alert"}));
  const auto main = app_->desktop().window("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->visible && main->focused && !main->minimized);
  const auto event = app_->desktop().wait_event("corvane:open-balance-home");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload_json, "null");
}

TEST_F(BalanceCheck, TheTraysTestItemShowsTheSimulatedAlert) {
  start_app();
  const long baseline = handle().alerts.use_count();
  handle_tray_menu_event(handle(), "preview");
  // The preview thread ends once the window is up (and holds the handle until then).
  EXPECT_TRUE(testing::wait_handle_released(handle().alerts, baseline));
  EXPECT_TRUE(app_->desktop().window_exists("balance-alert"));
  EXPECT_EQ(current_alert(), json::parse(R"({"balance":0.3,"name":"测试供应商","preview":true,"threshold":1.0})"));
}

TEST_F(BalanceCheck, TheLoopWaitsFirstThenChecksAtItsInterval) {
  use_provider(deepseek_provider());
  set_deepseek(deepseek_reply("5"));  // no alert, so no timer thread outlives the loop
  platform::HeadlessDesktop desktop;  // not running: windows are records only
  auto alerts = std::make_shared<BalanceAlertState>();
  std::vector<std::chrono::milliseconds> sleeps;
  settings().relay.monitor_first_wait = std::chrono::seconds(8);
  settings().relay.monitor_interval = std::chrono::seconds(120);
  settings().relay.sleeper = [&](std::chrono::milliseconds d) {
    sleeps.push_back(d);
    if (sleeps.size() == 3) alerts.reset();  // the application goes away
  };
  AppHandle app;
  app.desktop = &desktop;
  app.alerts = alerts;
  std::thread loop(balance_monitor_loop, WeakApp(app));
  app = AppHandle{};
  loop.join();
  settings().relay.sleeper = nullptr;
  using std::chrono::milliseconds;
  EXPECT_EQ(sleeps, (std::vector<milliseconds>{milliseconds(8000), milliseconds(120000), milliseconds(120000)}));
  EXPECT_EQ(deepseek_requests_, 2);
}

}  // namespace
}  // namespace corvane
