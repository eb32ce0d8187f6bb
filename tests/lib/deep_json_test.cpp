// Outside JSON nested far deeper than anything the program reads: every reader refuses it
// with its own text for JSON it cannot read and the program keeps running; values nested
// 500 levels deep are still read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/desktop_config.h"
#include "desktop/tier_rules.h"
#include "desktop_background/balance_monitor.h"
#include "desktop_gateway/gateway_server.h"
#include "desktop_gateway/gateway_state.h"
#include "desktop_gateway/gateway_test_support.h"
#include "lib/common/json_depth.h"
#include "lib/common/json_fields.h"
#include "models/relay_fixture.h"
#include "models/relay_record.h"
#include "support/headless_app.h"
#include "support/release_service_support.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kDeep = 100000;
constexpr int kAllowed = 500;
const std::string kGrant = "grant-0123456789abcdef0123456789abcdef";

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The depth text for the first bracket past the limit in line 1.
std::string too_deep_at_column(int column) {
  return "JSON 嵌套层级超过 512（第 1 行，第 " + std::to_string(column) + " 列）";
}

// What a call answered, as one line a table can hold.
std::string outcome(const platform::Reply& reply) { return (reply.ok ? "value " : "error ") + reply.body; }

struct Row;

class DeepJson : public ::testing::Test {
 public:
  void SetUp() override {
    app_ = std::make_unique<testing::HeadlessApp>();
    ASSERT_TRUE(app_->ready());
  }

  fs::path local(const std::string& name) const { return env_.localappdata() / name; }
  void connect() { ASSERT_TRUE(save_pellow_auth(json{{"ok", true}, {"balance", 3}, {"grantToken", kGrant}})); }

  // One authenticated POST to the gateway's messages route, against a local provider.
  std::string gateway_post(const std::string& body) {
    testing::LocalServer upstream;
    upstream.server().Post(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(json{{"received", req.body.size()}}.dump(), "application/json");
    });
    upstream.start();
    settings().desktop.gateway_port = static_cast<std::uint16_t>(testing::free_port());
    AppHandle handle;
    handle.gateway = std::make_shared<gateway::GatewayState>();
    if (auto started = gateway::start_local_gateway(handle); !started) return "start " + started.error();
    const json provider = {{"baseUrl", upstream.url("")}, {"apiKey", "sk-up"}, {"model", "glm-4.6"}};
    if (auto written = write_route_provider(provider); !written) return "provider " + written.error();
    const std::string auth = "Authorization: Bearer " + local_gateway_token(provider) + "\r\n";
    const auto reply = testing::parse_reply(
        testing::round_trip(settings().desktop.gateway_port, testing::post("/claude-desktop/v1/messages", body, auth)));
    (void)gateway::stop_local_gateway(handle);
    return std::to_string(reply.status) + " " + (reply.status == 200 ? reply.body : reply.error_message());
  }

  std::vector<Row> rows();
  testing::HeadlessApp& app() { return *app_; }

  testing::SettingsGuard guard_;
  testing::TempEnv env_;
  testing::LocalRelay relay_;
  testing::RelaySettingsScope scope_{relay_.base()};
  tools::test::ReleaseServer releases_;
  std::unique_ptr<testing::HeadlessApp> app_;
};

struct Row {
  const char* source;
  // Places `value` (JSON text nested to the depth asked for) where the source keeps it and
  // answers what the reader made of it.
  std::function<std::string(DeepJson&, int depth)> run;
  std::string deep;     // the answer at 100,000 levels
  std::string allowed;  // the answer at 500 levels
};

std::vector<Row> DeepJson::rows() {
  const fs::path settings_file = env_.home() / ".claude" / "settings.json";
  return {
      {"model-config.json", [](DeepJson& t, int depth) {
         testing::write_file(t.local("Corvane/model-config.json"), nested(depth));
         return outcome(t.app().call("read_model_config"));
       },
       "error " + too_deep_at_column(513), "value " + nested(kAllowed)},
      {"settings.json read", [settings_file](DeepJson& t, int depth) {
         testing::write_file(settings_file, "{\"env\":" + nested(depth) + "}");
         return outcome(t.app().call("read_claude_config"));
       },
       "error " + too_deep_at_column(519), "value {\"env\":" + nested(kAllowed) + "}"},
      {"settings.json write", [settings_file](DeepJson& t, int depth) {
         const std::string text = "{\"theme\":\"light\",\"x\":" + nested(depth) + "}";
         testing::write_file(settings_file, text);
         const json provider = {{"baseUrl", "https://relay.example"}, {"apiKey", "k"}};
         const auto reply = t.app().call("write_claude_config", {{"provider", provider}});
         if (!reply.ok) return "error " + reply.body + (testing::read_file(settings_file) == text ? " (file kept)" : "");
         const json written = json::parse(testing::read_file(settings_file));
         return "written, theme " + written["theme"].get<std::string>() + ", x kept " +
                (written["x"].dump() == nested(depth) ? "yes" : "no");
       },
       "error " + too_deep_at_column(533) + " (file kept)", "written, theme light, x kept yes"},
      {"pellow-balance-auth.json", [](DeepJson& t, int depth) {
         testing::write_file(t.local("Corvane/pellow-balance-auth.json"),
                             "{\"ok\":true,\"balance\":3,\"name\":\"测试\",\"x\":" + nested(depth) + "}");
         const auto reply = t.app().call("read_pellow_balance_auth");
         if (!reply.ok) return "error " + reply.body;
         const json value = json::parse(reply.body);
         return "value authorized " + json_field(value, "authorized").dump() + ", x " +
                (json_field(value, "x").dump() == nested(depth) ? "whole" : "absent");
       },
       "value authorized false, x absent", "value authorized null, x whole"},
      {"claude_desktop_config.json and _meta.json", [](DeepJson& t, int depth) {
         const auto paths = desktop_config_paths();
         testing::write_file(paths.official, "{\"x\":" + nested(depth) + "}");
         testing::write_file(paths.index, "{\"entries\":[],\"x\":" + nested(depth) + "}");
         const auto reply = t.app().call("restore_claude_desktop_official");
         const json official = json::parse(testing::read_file(paths.official));
         const json index = json::parse(testing::read_file(paths.index));
         return outcome(reply) + " | x kept " + (official.contains("x") && index.contains("x") ? "yes" : "no");
       },
       "value {\"ok\":true,\"message\":\"已恢复 Claude Desktop 官方登录模式，请完全退出后重新打开 Claude Desktop。\"} | x kept no",
       "value {\"ok\":true,\"message\":\"已恢复 Claude Desktop 官方登录模式，请完全退出后重新打开 Claude Desktop。\"} | x kept yes"},
      {"relay balance answer", [](DeepJson& t, int depth) {
         t.connect();
         t.relay_.set_balance(200, "{\"ok\":true,\"balance\":2,\"x\":" + nested(depth) + "}");
         const auto reply = t.app().call("refresh_pellow_balance");
         if (!reply.ok) return "error " + reply.body;
         const json value = json::parse(reply.body);
         return "value ok " + json_field(value, "ok").dump() + ", " + json_field(value, "message").dump() + ", balance " +
                json_field(value, "balance").dump();
       },
       "value ok false, \"余额授权服务返回了无法识别的数据，请重新登录授权\", balance null", "value ok true, null, balance 2"},
      {"relay usage answer", [](DeepJson& t, int depth) {
         t.connect();
         t.relay_.set_usage(200, "{\"ok\":true,\"items\":" + nested(depth) + "}");
         const auto reply = t.app().call("get_pellow_usage");
         if (!reply.ok) return "error " + reply.body;
         return "value items " + std::string(json_field(json::parse(reply.body), "items").dump() == nested(depth) ? "whole" : "other");
       },
       "error 请求记录服务返回了无法识别的数据", "value items whole"},
      {"background balance check", [](DeepJson& t, int depth) {
         t.connect();
         testing::write_file(t.local("Corvane/model-config.json"),
                             json{{"active", {{"name", "Pellow"}, {"baseUrl", "https://pellow.test/api"}, {"apiKey", "k"}}}}.dump());
         t.relay_.set_balance(200, "{\"ok\":true,\"balance\":0.5,\"currency\":\"CNY\",\"name\":\"小王\",\"x\":" +
                                           nested(depth) + "}");
         check_balance_alert(t.app().handle());
         const json alert = t.app().value("read_balance_alert");
         return "alert " + (alert.is_object() ? json_field(alert, "name").get<std::string>() : alert.dump());
       },
       "alert null", "alert 小王"},
      {"update host's legacy manifest", [](DeepJson& t, int depth) {
         t.releases_.list(404, "");
         t.releases_.file("downloads/corvane-latest.json", 200, "{\"version\":\"1.0.20\",\"x\":" + nested(depth) + "}");
         const auto reply = t.app().call("check_update");
         if (!reply.ok) return "error " + reply.body;
         return "value version " + json_field(json_field(json::parse(reply.body), "manifest"), "version").dump();
       },
       "error 更新服务返回了无效清单：服务器响应无法解码（update.corvane.test）", "value version \"1.0.20\""},
      {"gateway request body", [](DeepJson& t, int depth) {
         return t.gateway_post("{\"model\":\"claude-sonnet-4-6\",\"messages\":" + nested(depth) + "}");
       },
       "400 请求必须是 JSON 对象", ""},
  };
}

TEST_F(DeepJson, EveryReaderRefusesDeepNestingAndTheProgramKeepsAnswering) {
  for (const auto& row : rows()) {
    EXPECT_EQ(row.run(*this, kDeep), row.deep) << row.source;
    // The program is still there and answers the next call.
    EXPECT_TRUE(app().call("get_install_root").ok) << row.source;
    ASSERT_TRUE(delete_pellow_auth());
  }
}

TEST_F(DeepJson, FiveHundredLevelsAreStillRead) {
  for (const auto& row : rows()) {
    const std::string answer = row.run(*this, kAllowed);
    if (row.allowed.empty()) {
      EXPECT_TRUE(answer.starts_with("200 ")) << row.source << ": " << answer;
    } else {
      EXPECT_EQ(answer, row.allowed) << row.source;
    }
    ASSERT_TRUE(delete_pellow_auth());
  }
}

TEST(GuardedParse, DepthLimitAndErrorOrder) {
  struct Case {
    std::string text;
    std::string error;  // empty: parsed
  };
  const std::vector<Case> cases = {
      {nested(512), ""},
      {"{\"a\":" + nested(511) + "}", ""},
      {"[\"" + std::string(600, '[') + "\"]", ""},  // brackets inside a string do not count
      {nested(513), too_deep_at_column(513)},
      {"\n  " + nested(513), "JSON 嵌套层级超过 512（第 2 行，第 515 列）"},
      // A syntax fault before the deep bracket is the one reported.
      {"[x" + nested(600), "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - "
                           "invalid literal; last read: '[x'"},
  };
  for (const auto& c : cases) {
    const auto checked = parse_json_checked(c.text);
    const auto ordered = parse_ordered_json_checked(c.text);
    EXPECT_EQ(parse_json_guarded(c.text).is_discarded(), !c.error.empty()) << c.text.substr(0, 20);
    EXPECT_EQ(parse_ordered_json_guarded(c.text).is_discarded(), !c.error.empty()) << c.text.substr(0, 20);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
      EXPECT_TRUE(ordered) << ordered.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
      ASSERT_FALSE(ordered);
      EXPECT_EQ(ordered.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace corvane
