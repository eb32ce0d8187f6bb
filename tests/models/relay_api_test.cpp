// The relay's account requests and the account commands, through the dispatcher, against a
// local relay; the record file's reading rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "lib/common/settings.h"
#include "models/credentials.h"
#include "models/relay_api.h"
#include "models/relay_fixture.h"
#include "models/relay_record.h"
#include "support/credential_protection.h"
#include "support/headless_app.h"

namespace corvane {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

const std::string kGrant = "grant-0123456789abcdef0123456789abcdef";

class RelayApi : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<testing::HeadlessApp>();
    ASSERT_TRUE(app_->ready());
  }

  // A connected account, as a finished authorization leaves it.
  void connect() {
    auto saved = save_pellow_auth(json{{"ok", true}, {"balance", 3}, {"grantToken", kGrant}, {"accessToken", "acc"}});
    ASSERT_TRUE(saved) << saved.error();
  }
  std::vector<testing::RelayRequest> requests_to(const std::string& path) {
    std::vector<testing::RelayRequest> out;
    for (auto& r : relay_.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  testing::TempEnv env_;
  testing::LocalRelay relay_;
  testing::RelaySettingsScope scope_{relay_.base()};
  std::unique_ptr<testing::HeadlessApp> app_;
};

TEST_F(RelayApi, BalanceRepliesThatAreNotAcceptedGiveTheirTexts) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {200, R"({"ok":"true","message":"未开通"})", "未开通"},
      {200, R"({"ok":"true"})", "余额授权已失效"},
      {500, R"({"ok":true})", "余额授权已失效"},
      {401, "Unauthorized", "余额授权服务返回了无法识别的数据"},
      {200, "", "余额授权服务返回了无法识别的数据"},
      {403, R"({"ok":false,"message":""})", ""},
      {403, R"({"ok":false,"message":7})", "余额授权已失效"},
  };
  for (const auto& c : cases) {
    relay_.set_balance(c.status, c.body);
    const auto reply = request_pellow_balance(kGrant);
    ASSERT_FALSE(reply) << c.body;
    EXPECT_EQ(reply.error(), c.error) << c.status << " " << c.body;
  }
}

TEST_F(RelayApi, AnswersPastOneMebibyteOnceDecodedAreNotRead) {
  // The local relay compresses JSON for a client that accepts it (as this one does): the
  // limit counts the decoded bytes.
  const std::string answer = R"({"ok":true,"balance":1})";
  constexpr std::size_t kLimit = 1024 * 1024;
  ASSERT_EQ(settings().relay.answer_limit, kLimit);
  struct Case {
    std::size_t size;
    bool read;
  };
  connect();
  for (const auto& c : {Case{kLimit, true}, Case{kLimit + 1, false}, Case{2 * kLimit, false}}) {
    std::string body = answer;
    body.resize(c.size, ' ');
    relay_.set_balance(200, body);
    const auto reply = request_pellow_balance(kGrant);
    EXPECT_EQ(reply.ok(), c.read) << c.size;
    if (!c.read) {
      EXPECT_EQ(reply.error(), "余额授权服务返回了无法识别的数据") << c.size;
    }
    relay_.set_usage(200, body);
    const auto usage = get_pellow_usage(std::nullopt, std::nullopt);
    EXPECT_EQ(usage.ok(), c.read) << c.size;
    if (!c.read) {
      EXPECT_EQ(usage.error(), "请求记录服务返回了无法识别的数据") << c.size;
    }
  }
}

TEST_F(RelayApi, AcceptedBalanceCarriesTheGrantThatWasSent) {
  relay_.set_balance(json{{"ok", true}, {"balance", 1.5}, {"grantToken", "relay-made"}, {"extra", {1, 2}}});
  const auto reply = request_pellow_balance(kGrant);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["grantToken"], kGrant);
  EXPECT_EQ((*reply)["extra"], json({1, 2}));
  const auto sent = requests_to("/api/corvane/balance");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].authorization, "Bearer " + kGrant);
  EXPECT_FALSE(sent[0].has_user_agent);
}

TEST_F(RelayApi, RefreshSavesTheReplyAndEmitsItWithoutTokens) {
  connect();
  relay_.set_balance(json{{"ok", true}, {"balance", 0.42}, {"name", "小明"}, {"grantToken", "other"}});
  const json answer = app_->value("refresh_pellow_balance");
  EXPECT_EQ(answer["balance"], 0.42);
  EXPECT_EQ(answer["name"], "小明");
  EXPECT_EQ(answer["authorized"], true);
  EXPECT_EQ(answer["currency"], "CNY");
  EXPECT_EQ(answer["providerType"], "pellow");
  EXPECT_EQ(answer["rechargeUrl"], relay_.base() + "/wallet");
  EXPECT_TRUE(answer["savedAt"].is_number_integer());
  EXPECT_FALSE(answer.contains("grantToken"));
  const auto event = app_->desktop().wait_event("pellow-balance-result");
  ASSERT_TRUE(event);
  EXPECT_EQ(json::parse(event->payload_json), answer);
  // The grant stays the one that was sent, whatever the relay put in its reply.
  EXPECT_EQ(read_pellow_auth()["grantToken"], kGrant);
}

TEST_F(RelayApi, EveryRefreshFailureForgetsTheAccount) {
  struct Case {
    const char* what;
    bool connected;
    std::function<void()> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no record", false, [] {}, "授权已过期，请重新登录"},
      {"refused", true, [this] { relay_.set_balance(401, R"({"ok":false,"message":"已撤销"})"); }, "已撤销，请重新登录授权"},
      {"empty message", true, [this] { relay_.set_balance(401, R"({"ok":false,"message":""})"); }, "，请重新登录授权"},
  };
  std::size_t events = 0;
  for (const auto& c : cases) {
    if (c.connected) connect();
    c.arrange();
    const json answer = app_->value("refresh_pellow_balance");
    EXPECT_EQ(answer, json({{"authorized", false}, {"message", c.message}, {"ok", false}})) << c.what;
    const auto event = app_->desktop().wait_event("pellow-balance-result", ++events);
    ASSERT_TRUE(event) << c.what;
    EXPECT_EQ(json::parse(event->payload_json), answer) << c.what;
    EXPECT_FALSE(fs::exists(pellow_auth_path())) << c.what;
  }
}

TEST_F(RelayApi, RefreshWhileTheRelayIsUnreachable) {
  connect();
  settings().relay.relay_base = "http://127.0.0.1:1";
  const json answer = app_->value("refresh_pellow_balance");
  const std::string message = answer["message"];
  EXPECT_EQ(message, "连接余额授权服务失败：无法连接服务器（127.0.0.1），请重新登录授权");
  EXPECT_FALSE(fs::exists(pellow_auth_path()));
}

TEST_F(RelayApi, RefreshThatCannotSaveFailsWithoutAnEvent) {
  CORVANE_SKIP_WHERE_THE_SYSTEM_PROTECTS_CREDENTIALS();
  // An older plain record reads without the key; the key file that cannot be read (a folder
  // in its place) makes the save fail.
  testing::write_file(pellow_auth_path(), json{{"grantToken", kGrant}}.dump());
  auto key = models::credential_key_path();
  ASSERT_TRUE(key);
  fs::create_directories(*key / "not-a-file");
  const std::string error = app_->error("refresh_pellow_balance");
  EXPECT_EQ(error.rfind(std::string(models::kKeyUnreadableText), 0), 0u) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const auto& e : app_->desktop().events()) EXPECT_NE(e.name, "pellow-balance-result");
  EXPECT_TRUE(fs::exists(pellow_auth_path()));
}

TEST_F(RelayApi, RefreshKeepsAProtectedRecordWhileItsKeyCannotBeRead) {
  CORVANE_SKIP_WHERE_THE_SYSTEM_PROTECTS_CREDENTIALS();
  connect();  // the grant is stored protected
  auto key = models::credential_key_path();
  ASSERT_TRUE(key);
  fs::remove(*key);
  fs::create_directories(*key / "not-a-file");
  const std::string before = testing::read_file(pellow_auth_path());
  const std::string error = app_->error("refresh_pellow_balance");
  EXPECT_EQ(error.rfind(std::string(models::kKeyUnreadableText), 0), 0u) << error;
  EXPECT_EQ(testing::read_file(pellow_auth_path()), before);
  EXPECT_TRUE(relay_.requests().empty());
  for (const auto& e : app_->desktop().events()) EXPECT_NE(e.name, "pellow-balance-result");
}

TEST_F(RelayApi, AGrantThatWouldBreakItsHeaderLineIsNeverSent) {
  for (const std::string& grant : {std::string("abc\r\nX-Injected: yes"), std::string("abc\ndef"), std::string("a\0b", 3)}) {
    const auto reply = request_pellow_balance(grant);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "连接余额授权服务失败：授权凭据含有无效字符");
  }
  EXPECT_TRUE(relay_.requests().empty());
}

TEST_F(RelayApi, UsagePageSizeAndCursorAsSent) {
  connect();
  struct Case {
    json args;
    std::string query;
  };
  const std::vector<Case> cases = {
      {json::object(), "limit=30"},
      {{{"limit", 0}}, "limit=1"},
      {{{"limit", 1}}, "limit=1"},
      {{{"limit", 50}}, "limit=50"},
      {{{"limit", 51}}, "limit=50"},
      {{{"limit", nullptr}, {"cursor", nullptr}}, "limit=30"},
      {{{"cursor", 0}}, "limit=30"},
      {{{"cursor", 12}}, "limit=30&cursor=12"},
      {{{"cursor", 12}, {"limit", 5}}, "limit=5&cursor=12"},
  };
  for (const auto& c : cases) {
    const json answer = app_->value("get_pellow_usage", c.args);
    EXPECT_EQ(answer, json::parse(R"({"ok":true,"items":[]})")) << c.args;
    const auto sent = requests_to("/api/corvane/usage");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().query, c.query) << c.args;
    EXPECT_EQ(sent.back().authorization, "Bearer " + kGrant);
  }
  // Negative cursors never reach the service through the page; the service drops them itself.
  EXPECT_TRUE(app_->call("get_pellow_usage", {{"cursor", -5}}).body.find("cursor") != std::string::npos);
  ASSERT_TRUE(get_pellow_usage(-5, std::nullopt));
  EXPECT_EQ(requests_to("/api/corvane/usage").back().query, "limit=30");
}

TEST_F(RelayApi, UsageAnswersAsTheRelayDoes) {
  connect();
  relay_.set_usage(401, R"({"ok":false,"message":"expired"})");
  EXPECT_EQ(app_->value("get_pellow_usage"), json::parse(R"({"ok":false,"message":"expired"})"));
  relay_.set_usage(200, R"([1,2,3])");
  EXPECT_EQ(app_->value("get_pellow_usage"), json::parse("[1,2,3]"));
  relay_.set_usage(404, "not here");
  EXPECT_EQ(app_->value("get_pellow_usage"),
            json({{"authorized", true}, {"message", "Pellow API 请求记录服务尚未上线，请更新服务端"}, {"ok", false}}));
  relay_.set_usage(200, "<html>");
  EXPECT_EQ(app_->error("get_pellow_usage"), "请求记录服务返回了无法识别的数据");
  settings().relay.relay_base = "http://127.0.0.1:1";
  EXPECT_EQ(app_->error("get_pellow_usage"), "连接请求记录服务失败：无法连接服务器（127.0.0.1）");
}

TEST_F(RelayApi, UsageWithoutAGrantAsksNobody) {
  EXPECT_EQ(app_->value("get_pellow_usage"),
            json({{"authorized", false}, {"message", "请先在首页授权Pellow API 账户"}, {"ok", false}}));
  EXPECT_TRUE(relay_.requests().empty());
  for (const auto& e : app_->desktop().events()) EXPECT_NE(e.name, "pellow-balance-result");
}

TEST_F(RelayApi, DisconnectRevokesThenForgets) {
  connect();
  EXPECT_EQ(app_->value("disconnect_pellow_balance"), json({{"authorized", false}, {"ok", true}}));
  const auto revoked = requests_to("/api/corvane/grants/current");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(revoked[0].method, "DELETE");
  EXPECT_EQ(revoked[0].authorization, "Bearer " + kGrant);
  EXPECT_FALSE(fs::exists(pellow_auth_path()));

  // Without a record: no request, the same answer.
  EXPECT_EQ(app_->value("disconnect_pellow_balance"), json({{"authorized", false}, {"ok", true}}));
  EXPECT_EQ(requests_to("/api/corvane/grants/current").size(), 1u);

  // An unreachable relay does not keep the record.
  connect();
  settings().relay.relay_base = "http://127.0.0.1:1";
  EXPECT_EQ(app_->value("disconnect_pellow_balance"), json({{"authorized", false}, {"ok", true}}));
  EXPECT_FALSE(fs::exists(pellow_auth_path()));
}

TEST_F(RelayApi, DisconnectThatCannotDeleteFails) {
  fs::create_directories(pellow_auth_path() / "inside");
  EXPECT_FALSE(app_->error("disconnect_pellow_balance").empty());
}

TEST_F(RelayApi, TheRecordIsReadOnlyWhenItIsAnObject) {
  const json no_record = {{"authorized", false}};
  EXPECT_EQ(app_->value("read_pellow_balance_auth"), no_record);
  for (const char* content : {"", "[1,2]", "not json", "\"text\""}) {
    testing::write_file(pellow_auth_path(), content);
    EXPECT_EQ(app_->value("read_pellow_balance_auth"), no_record) << content;
  }
  testing::write_file(pellow_auth_path(), R"({"authorized":true,"grantToken":"plain","accessToken":"a","balance":2})");
  EXPECT_EQ(app_->value("read_pellow_balance_auth"), json({{"authorized", true}, {"balance", 2}}));
  EXPECT_EQ(read_pellow_auth()["grantToken"], "plain");  // an older plain value still reads
}

TEST_F(RelayApi, SavedRecordIsSortedWithTokensProtected) {
  connect();
  const std::string text = testing::read_file(pellow_auth_path());
  const json stored = json::parse(text);
  EXPECT_EQ(text, stored.dump(2));  // two-space, keys sorted
  EXPECT_TRUE(models::is_protected(stored["grantToken"].get<std::string>()));
  EXPECT_TRUE(models::is_protected(stored["accessToken"].get<std::string>()));
  const json read = read_pellow_auth();
  EXPECT_EQ(read["grantToken"], kGrant);
  EXPECT_EQ(read["accessToken"], "acc");
  EXPECT_EQ(app_->value("read_pellow_balance_auth").count("accessToken"), 0u);
}

TEST(RelayApiHttps, TheBalanceRequestSpeaksHttpsToTheRelayHost) {
  testing::TempEnv env;
  testing::LocalServer server(true, {"pellow.test"});
  server.server().Get("/api/corvane/balance", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(json{{"ok", true}, {"auth", req.get_header_value("Authorization")}}.dump(), "application/json");
  });
  server.start();
  server.route_host("pellow.test", 443);
  testing::RelaySettingsScope scope("https://pellow.test");
  const auto reply = request_pellow_balance(kGrant);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["auth"], "Bearer " + kGrant);
}

}  // namespace
}  // namespace corvane
