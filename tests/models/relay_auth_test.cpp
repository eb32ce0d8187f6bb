// The relay account's browser authorization: the authorize address, the callback's checks,
// the answer page, and whole attempts against a local relay with a raw-socket browser.
#include <future>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "models/credentials.h"
#include "models/relay_auth.h"
#include "models/relay_fixture.h"
#include "models/relay_record.h"
#include "support/headless_app.h"

namespace corvane {
namespace {
using nlohmann::json;
using testing::authorize_parts;
using testing::browser_get;
using testing::status_line;

const std::string kState(64, 'a');
const std::string kGrant32 = "g123456789abcdef0123456789abcdef";  // 32 bytes

TEST(RelayAuthState, IsSixtyFourLowercaseHexAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto state = make_callback_state();
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(std::regex_match(*state, std::regex("[0-9a-f]{64}"))) << *state;
    seen.insert(*state);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(RelayAuthAddress, CarriesCallbackThenStateFormEncoded) {
  testing::RelaySettingsScope scope("https://pellow.test");
  const auto address = authorize_address(54321, kState);
  ASSERT_TRUE(address.ok) << address.error;
  EXPECT_EQ(address.url, "https://pellow.test/corvane/authorize?callback=http%3A%2F%2F127.0.0.1%3A54321%2Fcallback&state=" +
                             kState);
}

TEST(RelayAuthAddress, UnparsableRelayBaseGivesTheParserText) {
  testing::RelaySettingsScope scope("not a url");
  const auto address = authorize_address(1, kState);
  EXPECT_FALSE(address.ok);
  EXPECT_FALSE(address.error.empty());
}

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

TEST(RelayAuthCallback, OnlyTheFirstStateOnCallbackWithAGrantPasses) {
  const std::string upper_state(64, 'A');
  struct Case {
    const char* what;
    std::string request;
    bool passed;
    std::string grant;
  };
  const std::vector<Case> cases = {
      {"valid", get("/callback?state=" + kState + "&grant=" + kGrant32), true, kGrant32},
      {"grant first", get("/callback?grant=abc&state=" + kState), true, "abc"},
      {"POST is handled like GET", "POST /callback?state=" + kState + "&grant=x HTTP/1.1\r\n\r\n", true, "x"},
      {"bare LF and tabs", "GET\t/callback?state=" + kState + "&grant=y\tHTTP/1.1\n\n", true, "y"},
      {"percent-encoded grant decoded", get("/callback?state=" + kState + "&grant=a%2Bb+c%zz"), true, "a+b c%zz"},
      {"empty grant is present", get("/callback?state=" + kState + "&grant="), true, ""},
      {"favicon", get("/favicon.ico?state=" + kState + "&grant=x"), false, ""},
      {"trailing slash", get("/callback/?state=" + kState + "&grant=x"), false, ""},
      {"no state", get("/callback?grant=x"), false, ""},
      {"state in other case", get("/callback?state=" + upper_state + "&grant=x"), false, ""},
      {"grantToken is no grant", get("/callback?state=" + kState + "&grantToken=x"), false, ""},
      {"doubled state, first wrong", get("/callback?state=bad&state=" + kState + "&grant=x"), false, ""},
      {"no target", "GET\r\n\r\n", false, ""},
      {"empty connection", "", false, ""},
      {"target that is no URL path", get("*"), false, ""},
  };
  for (const auto& c : cases) {
    const auto check = check_callback_request(c.request, kState);
    EXPECT_EQ(check.passed, c.passed) << c.what;
    if (c.passed) {
      EXPECT_EQ(check.grant, c.grant) << c.what;
    }
  }
}

TEST(RelayAuthPage, HeadAndBodyAsTheBrowserSeesThem) {
  for (const bool success : {true, false}) {
    const std::string page = auth_result_page(success);
    const std::string status = success ? "200 OK" : "400 Bad Request";
    const std::string title = success ? "授权成功" : "授权失败";
    const auto split = page.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    const std::string body = page.substr(split + 4);
    EXPECT_EQ(page.substr(0, split + 4), "HTTP/1.1 " + status +
                                             "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                                             "Content-Length: " +
                                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(body.rfind("<!doctype html><meta charset=\"utf-8\"><title>" + title + "</title><style>", 0), 0u);
    EXPECT_NE(body.find("<main><h1>" + title + "</h1><p>"), std::string::npos);
    EXPECT_NE(body.find(success ? "账户授权已完成，可以关闭此页面并返回 Corvane。"
                                : "授权结果无法验证，请关闭页面后从 Corvane 重新开始。"),
              std::string::npos);
    EXPECT_NE(body.find("<script>history.replaceState(null,'','/');setTimeout(()=>window.close(),1800)</script>"),
              std::string::npos);
    EXPECT_EQ(body.find("<html"), std::string::npos);
  }
}

// Whole attempts through the dispatcher, the browser played with raw sockets.
class RelayAuthFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& r = settings().relay;
    r.auth_deadline = std::chrono::seconds(20);
    r.accept_poll = std::chrono::milliseconds(20);
    r.callback_read_timeout = std::chrono::milliseconds(300);
    app_ = std::make_unique<testing::HeadlessApp>();
    ASSERT_TRUE(app_->ready());
    baseline_ = app_->handle().alerts.use_count();
  }
  void TearDown() override {
    // Every attempt a test started has emitted its one event; let its thread finish with
    // the desktop before the desktop goes.
    if (app_) {
      EXPECT_TRUE(testing::wait_handle_released(app_->handle().alerts, baseline_));
    }
    app_.reset();
  }

  // Starts an attempt and answers where its callback listens.
  testing::AuthorizeParts start() {
    const json answer = app_->value("authorize_pellow_balance");
    EXPECT_EQ(answer, json::parse(R"({"browser":true,"ok":true,"waiting":true})"));
    const auto urls = app_->desktop().opened_urls();
    EXPECT_FALSE(urls.empty());
    if (urls.empty()) return {};
    EXPECT_EQ(urls.back().rfind(relay_.base() + "/corvane/authorize?callback=", 0), 0u) << urls.back();
    auto parts = authorize_parts(urls.back());
    EXPECT_TRUE(std::regex_match(parts.state, std::regex("[0-9a-f]{64}"))) << urls.back();
    EXPECT_GT(parts.port, 0);
    return parts;
  }

  // The attempt is over: its thread has let go of the application, which it does after closing
  // its port, and a late callback with its state and a grant is not taken. (The released port
  // may already be another program's, whose answer is its own: nothing more is asked of it.)
  void expect_attempt_over(const testing::AuthorizeParts& at, std::size_t relay_requests) {
    EXPECT_TRUE(testing::wait_handle_released(app_->handle().alerts, baseline_));
    const std::string late = browser_get(at.port, "/callback?state=" + at.state + "&grant=" + kGrant32);
    EXPECT_NE(status_line(late), "HTTP/1.1 200 OK") << late;
    EXPECT_EQ(late.find("授权成功"), std::string::npos);
    EXPECT_EQ(relay_.requests().size(), relay_requests);
    EXPECT_EQ(result_events(), 1u);
  }

  std::size_t result_events() {
    std::size_t n = 0;
    for (const auto& e : app_->desktop().events()) n += e.name == "pellow-balance-result";
    return n;
  }

  testing::TempEnv env_;
  testing::LocalRelay relay_;
  testing::RelaySettingsScope scope_{relay_.base()};
  std::unique_ptr<testing::HeadlessApp> app_;
  long baseline_ = 0;
};

TEST_F(RelayAuthFlow, BadCallbacksKeepWaitingThenAConfirmedGrantConnectsTheAccount) {
  const auto at = start();
  const std::string wrong(64, '0');
  for (const std::string& target : std::vector<std::string>{
           "/favicon.ico",
           "/callback?state=" + wrong + "&grant=" + kGrant32,
           "/callback?state=" + wrong + "&state=" + at.state + "&grant=" + kGrant32,
           "/callback?state=" + at.state,
           "/callback?state=" + at.state + "&grant=" + kGrant32.substr(1),  // 31 bytes
       }) {
    const std::string response = browser_get(at.port, target);
    EXPECT_EQ(status_line(response), "HTTP/1.1 400 Bad Request") << target;
    EXPECT_NE(response.find("授权失败"), std::string::npos) << target;
  }
  {
    testing::RawConnection empty(at.port);
    empty.finish_sending();
    EXPECT_EQ(status_line(empty.read_all()), "HTTP/1.1 400 Bad Request");
  }
  EXPECT_EQ(result_events(), 0u);
  EXPECT_TRUE(relay_.requests().empty());

  const std::string response = browser_get(at.port, "/callback?state=" + at.state + "&grant=" + kGrant32);
  EXPECT_EQ(status_line(response), "HTTP/1.1 200 OK");
  EXPECT_NE(response.find("授权成功"), std::string::npos);

  const auto event = app_->desktop().wait_event("pellow-balance-result");
  ASSERT_TRUE(event);
  const json payload = json::parse(event->payload_json);
  EXPECT_EQ(payload["authorized"], true);
  EXPECT_EQ(payload["ok"], true);
  EXPECT_EQ(payload["balance"], 8.5);
  EXPECT_EQ(payload["providerType"], "pellow");
  EXPECT_FALSE(payload.contains("grantToken"));
  EXPECT_EQ(event->payload_json.find(kGrant32), std::string::npos);

  // The relay was asked with the grant as a bearer token and nothing of the program's own.
  const auto requests = relay_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].authorization, "Bearer " + kGrant32);
  EXPECT_FALSE(requests[0].has_user_agent);

  // The record keeps the grant protected at rest and plain for its readers.
  const std::string stored = testing::read_file(pellow_auth_path());
  EXPECT_EQ(stored.find(kGrant32), std::string::npos);
  const json on_disk = json::parse(stored);
  EXPECT_TRUE(models::is_protected(on_disk["grantToken"].get<std::string>()));
  EXPECT_EQ(read_pellow_auth()["grantToken"], kGrant32);

  // The attempt is over, and no second event comes.
  expect_attempt_over(at, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(result_events(), 1u);
}

TEST_F(RelayAuthFlow, ARefusedGrantShowsTheFailurePageAndSavesNothing) {
  relay_.set_balance(401, R"({"ok":false,"message":"授权码无效"})");
  const auto at = start();
  const std::string long_grant(64, 'z');
  const std::string response = browser_get(at.port, "/callback?grant=" + long_grant + "&state=" + at.state);
  EXPECT_EQ(status_line(response), "HTTP/1.1 400 Bad Request");
  const auto event = app_->desktop().wait_event("pellow-balance-result");
  ASSERT_TRUE(event);
  EXPECT_EQ(json::parse(event->payload_json), json::parse(R"({"authorized":false,"message":"授权码无效","ok":false})"));
  EXPECT_FALSE(std::filesystem::exists(pellow_auth_path()));
  // A grant long enough ends the attempt whatever the relay said.
  expect_attempt_over(at, 1);
}

TEST_F(RelayAuthFlow, ASilentConnectionDoesNotHoldUpTheAttempt) {
  const auto at = start();
  testing::RawConnection silent(at.port);  // connects, never speaks
  ASSERT_TRUE(silent.connected());
  const std::string response = browser_get(at.port, "/callback?state=" + at.state + "&grant=" + kGrant32);
  EXPECT_EQ(status_line(response), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_line(silent.read_all()), "HTTP/1.1 400 Bad Request");
  EXPECT_TRUE(app_->desktop().wait_event("pellow-balance-result"));
}

// A browser may send its request in pieces: the callback reads the head whole before it judges
// it (it took the first piece alone for the whole request, and answered the failure page).
TEST_F(RelayAuthFlow, ACallbackThatComesInPiecesIsReadWhole) {
  const auto at = start();
  testing::RawConnection browser(at.port);
  ASSERT_TRUE(browser.connected());
  browser.send_text("GET /callback?state=" + at.state);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  browser.send_text("&grant=" + std::string(kGrant32) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(status_line(browser.read_all()), "HTTP/1.1 200 OK");
  EXPECT_TRUE(app_->desktop().wait_event("pellow-balance-result"));
}

// Each connection is served on its own: silent ones that could each stay for the whole
// per-connection limit do not hold up the real callback behind them.
TEST_F(RelayAuthFlow, SilentConnectionsAreServedBesideTheCallback) {
  settings().relay.callback_read_timeout = std::chrono::seconds(60);
  const auto at = start();
  std::vector<std::unique_ptr<testing::RawConnection>> silent;
  for (int i = 0; i < 5; ++i) {
    silent.push_back(std::make_unique<testing::RawConnection>(at.port));
    ASSERT_TRUE(silent.back()->connected());
  }
  const std::string response = browser_get(at.port, "/callback?state=" + at.state + "&grant=" + kGrant32);
  EXPECT_EQ(status_line(response), "HTTP/1.1 200 OK");
  EXPECT_TRUE(app_->desktop().wait_event("pellow-balance-result"));
  // The silent ones are still open; each gets the failure page once it speaks.
  silent[0]->send_text("GET /x HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status_line(silent[0]->read_all()), "HTTP/1.1 400 Bad Request");
}

// At the bound, a further connection waits in the listener's queue until one being served ends.
TEST_F(RelayAuthFlow, AtTheBoundTheNextConnectionWaitsItsTurn) {
  settings().relay.callback_read_timeout = std::chrono::seconds(60);
  settings().relay.callback_max_connections = 2;
  const auto at = start();
  auto first = std::make_unique<testing::RawConnection>(at.port);
  testing::RawConnection second(at.port);
  auto callback = std::async(std::launch::async, [&] {
    return browser_get(at.port, "/callback?state=" + at.state + "&grant=" + kGrant32);
  });
  EXPECT_EQ(callback.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
  EXPECT_EQ(result_events(), 0u);
  first.reset();  // one served connection ends: the callback's turn
  EXPECT_EQ(status_line(callback.get()), "HTTP/1.1 200 OK");
  EXPECT_TRUE(app_->desktop().wait_event("pellow-balance-result"));
}

TEST_F(RelayAuthFlow, TheDeadlineEndsTheAttemptWithOneTimeOutEvent) {
  settings().relay.auth_deadline = std::chrono::milliseconds(300);
  const auto at = start();
  const auto event = app_->desktop().wait_event("pellow-balance-result");
  ASSERT_TRUE(event);
  EXPECT_EQ(json::parse(event->payload_json),
            json::parse(R"({"authorized":false,"message":"网页授权已超时，请重新操作","ok":false})"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(result_events(), 1u);
  expect_attempt_over(at, 0);
}

TEST_F(RelayAuthFlow, TwoAttemptsNeverSeeEachOthersCallbacks) {
  settings().relay.auth_deadline = std::chrono::seconds(3);
  const auto first = start();
  const auto second = start();
  EXPECT_NE(first.port, second.port);
  EXPECT_NE(first.state, second.state);
  EXPECT_EQ(status_line(browser_get(first.port, "/callback?state=" + second.state + "&grant=" + kGrant32)),
            "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(status_line(browser_get(second.port, "/callback?state=" + second.state + "&grant=" + kGrant32)),
            "HTTP/1.1 200 OK");
  const auto success = app_->desktop().wait_event("pellow-balance-result");
  ASSERT_TRUE(success);
  EXPECT_EQ(json::parse(success->payload_json)["ok"], true);
  // The first attempt, never answered, still ends with its own time-out.
  const auto timeout = app_->desktop().wait_event("pellow-balance-result", 2);
  ASSERT_TRUE(timeout);
  EXPECT_EQ(json::parse(timeout->payload_json)["message"], "网页授权已超时，请重新操作");
}

TEST(RelayAuthBrowser, ABrowserThatCannotOpenFailsTheCallButTheAttemptStillEnds) {
  testing::TempEnv env;
  testing::LocalRelay relay;
  testing::RelaySettingsScope scope(relay.base());
  settings().relay.auth_deadline = std::chrono::milliseconds(300);
  settings().relay.accept_poll = std::chrono::milliseconds(20);
  platform::HeadlessOptions options;
  options.open_url_fails = true;
  testing::HeadlessApp app(options);
  ASSERT_TRUE(app.ready());
  const long baseline = app.handle().alerts.use_count();
  const std::string error = app.error("authorize_pellow_balance");
  EXPECT_EQ(error.rfind("无法打开系统浏览器：", 0), 0u) << error;
  const auto event = app.desktop().wait_event("pellow-balance-result");
  ASSERT_TRUE(event);
  EXPECT_EQ(json::parse(event->payload_json)["message"], "网页授权已超时，请重新操作");
  EXPECT_TRUE(testing::wait_handle_released(app.handle().alerts, baseline));
}

}  // namespace
}  // namespace corvane
