#include "models/provider_balance.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/settings.h"
#include "support/headless_app.h"
#include "support/local_server.h"
#include "support/settings_guard.h"
#include "support/temp_env.h"

namespace corvane::models {
namespace {
using nlohmann::json;
using testing::LocalServer;
using testing::TempEnv;

class Balance : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().models.deepseek_api_host = "127.0.0.1";
    server_.server().Get("/user/balance", [this](const httplib::Request& req, httplib::Response& res) {
      last_auth_ = req.get_header_value("Authorization") + "|" + req.get_header_value("x-api-key");
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.start();
  }

  json query(const std::string& body, int status = 200) {
    body_ = body;
    status_ = status;
    return fetch_balance_for_provider({{"baseUrl", server_.url("/anthropic/")}, {"apiKey", " key "}});
  }

  testing::SettingsGuard guard_;
  TempEnv env_;
  LocalServer server_;
  std::string body_;
  int status_ = 200;
  std::string last_auth_;
};

TEST_F(Balance, WithoutRequest) {
  const std::string page_wallet = "https://relay.test:8080/wallet";
  struct Case {
    json provider;
    json expected;
  };
  const Case cases[] = {
      {json("x"), {{"ok", false}, {"message", "请先配置中转站 URL 和 API Key"}}},
      {{{"baseUrl", "///"}, {"apiKey", "k"}}, {{"ok", false}, {"message", "请先配置中转站 URL 和 API Key"}}},
      {{{"baseUrl", "https://a.test"}, {"authToken", ""}, {"apiKey", "k"}}, {{"ok", false}, {"message", "请先配置中转站 URL 和 API Key"}}},
      {{{"baseUrl", "ftp://a.test"}, {"apiKey", "k"}}, {{"ok", false}, {"message", "中转站 URL 格式不正确"}}},
      {{{"baseUrl", "a.test/v1"}, {"apiKey", "k"}}, {{"ok", false}, {"message", "中转站 URL 格式不正确"}}},
      {{{"baseUrl", "https://relay.test:8080/v1/"}, {"apiKey", "k"}},
       {{"ok", false}, {"display", "暂不可查询"}, {"message", "中转站余额无法通过 API Key 查询，请前往站点钱包页面查看"},
        {"providerType", "relay"}, {"rechargeUrl", page_wallet}}},
      {{{"baseUrl", "HTTPS://Relay.test:443"}, {"apiKey", "k"}},
       {{"ok", false}, {"display", "暂不可查询"}, {"message", "中转站余额无法通过 API Key 查询，请前往站点钱包页面查看"},
        {"providerType", "relay"}, {"rechargeUrl", "https://relay.test/wallet"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider.dump());
    EXPECT_EQ(fetch_balance_for_provider(c.provider), c.expected);
  }
  EXPECT_EQ(server_.request_count(), 0);
}

TEST_F(Balance, DeepSeekOutcomes) {
  const std::string page = settings().models.deepseek_balance_page;
  auto failed = [&](const std::string& m) {
    return json{{"ok", false}, {"message", m}, {"providerType", "deepseek"}, {"rechargeUrl", page}};
  };
  EXPECT_EQ(query(R"({"is_available": true, "balance_infos": [
      {"currency": "USD", "total_balance": 3},
      {"currency": "cny", "total_balance": "7.5", "granted_balance": "1", "topped_up_balance": "x"}]})"),
            (json{{"ok", true}, {"available", true}, {"balance", 7.5}, {"currency", "cny"}, {"granted", 1.0},
                  {"toppedUp", nullptr}, {"unlimited", false}, {"providerType", "deepseek"}, {"rechargeUrl", page}}));
  EXPECT_EQ(last_auth_, "Bearer key|key");

  json usd = query(R"({"balance_infos": [{"currency": "USD", "total_balance": 3}]})");
  EXPECT_EQ(usd["currency"], "USD");
  EXPECT_EQ(usd["balance"], 3.0);
  EXPECT_TRUE(usd["available"].is_null());

  json inf = query(R"({"balance_infos": [{"total_balance": "inf"}]})");
  EXPECT_EQ(inf["ok"], true);
  EXPECT_TRUE(inf["balance"].is_null());
  EXPECT_EQ(inf["currency"], "CNY");

  EXPECT_EQ(query(R"({"balance_infos": [{"currency": "CNY", "total_balance": "many"}]})"), failed("DeepSeek 返回的余额格式无法识别"));
  EXPECT_EQ(query(R"({"balance_infos": []})"), failed("DeepSeek 余额接口未返回账户余额"));
  EXPECT_EQ(query(R"({"balance_infos": {}})"), failed("DeepSeek 余额接口未返回账户余额"));
  EXPECT_EQ(query(R"({"error": {"message": "bad key"}})", 401), failed("DeepSeek 余额读取失败：HTTP 401 · bad key"));
  EXPECT_EQ(query(R"({"message": "m"})", 403), failed("DeepSeek 余额读取失败：HTTP 403 · m"));
  EXPECT_EQ(query(R"({})", 429), failed("DeepSeek 余额读取失败：HTTP 429 · 余额接口请求失败"));
  EXPECT_EQ(query("<html>oops</html>", 500), failed("DeepSeek 余额读取失败：HTTP 500 返回内容不是 JSON"));
  EXPECT_EQ(query(R"({"error": {"message": "quota"}})", 200), failed("DeepSeek 余额读取失败：quota"));
}

TEST_F(Balance, UnreachableDeepSeekNamesTheHostOnly) {
  // A claimed port nobody binds (one a server just released may be taken by anyone's next).
  const std::string base = "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/anthropic/?k=v";
  EXPECT_EQ(fetch_balance_for_provider({{"baseUrl", base}, {"apiKey", "key"}})["message"],
            "DeepSeek 余额读取失败：无法连接服务器（127.0.0.1）");
}

TEST_F(Balance, ThroughTheDispatcher) {
  testing::HeadlessApp app;
  body_ = R"({"balance_infos": [{"currency": "CNY", "total_balance": 12.5}]})";
  json r = app.value("fetch_provider_balance", {{"provider", {{"baseUrl", server_.url("/")}, {"authToken", "t"}}}});
  EXPECT_EQ(r["balance"], 12.5);
}

}  // namespace
}  // namespace corvane::models
