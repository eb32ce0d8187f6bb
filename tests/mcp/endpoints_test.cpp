// Base URL rules, key resolution and the model query against local servers.
#include "mcp/endpoints.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "lib/common/settings.h"
#include "mcp/claude_json.h"
#include "support/local_server.h"
#include "support/temp_env.h"

namespace corvane::mcp {
namespace {
using nlohmann::json;

// Checks the path a base URL and a key take before a model query, then the query itself against a
// server on 127.0.0.1. Relay and image addresses have separate validators with their own texts,
// and the resolvers compare a validated address with the stored one before they release a stored
// key. The query also needs the current revision of .claude.json, so these tests write that file
// first.
constexpr std::string_view kRelayText = "中转地址必须使用 HTTPS 并以 /v1 结尾";
constexpr std::string_view kImageText = "请填写 HTTPS API 根地址（本机代理可用 HTTP），不要包含账号密码、查询参数或片段";

TEST(McpEndpoints, RelayBaseUrls) {
  // Outer blanks, one trailing slash and a port are accepted. The path has to be exactly /v1, so
  // /api/v1 and /V1 fail, and a bare "?" or "#" is refused even with nothing after it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" https://relay.test/v1/ ", ""},
      {"https://relay.test:8443/v1", ""},
      {"https://relay.test/api/v1", std::string(kRelayText)},
      {"https://relay.test/V1", std::string(kRelayText)},
      {"http://relay.test/v1", std::string(kRelayText)},
      {"https://relay.test/v1?", std::string(kRelayText)},
      {"https://relay.test/v1#", std::string(kRelayText)},
      {"https://u:p@relay.test/v1", std::string(kRelayText)},
      {"not a url", "请输入有效的中转地址"},
  };
  for (const auto& [text, error] : cases) {
    auto url = validate_relay_base_url(text);
    EXPECT_EQ(url ? std::string() : url.error(), error) << text;
  }
}

TEST(McpEndpoints, ImageBaseUrls) {
  // The second column is the serialized address or the error text. An address without a path gains
  // /v1, while a given path is kept with its trailing slashes. Plain HTTP passes for loopback
  // hosts, but not for 192.168.1.2.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000/v1"},
      {"http://LOCALHOST:9000/", "http://localhost:9000/v1"},
      {"http://[::1]:9000//", "http://[::1]:9000/v1"},
      {"https://api.test/openai//", "https://api.test/openai//"},
      {"https://api.test/v1/", "https://api.test/v1/"},
      {"http://192.168.1.2:9000", std::string(kImageText)},
      {"https://u:p@api.test/v1", std::string(kImageText)},
      {"https://api.test/v1?x=1", std::string(kImageText)},
      {"https://api.test/v1#f", std::string(kImageText)},
      {"::", "请输入有效的生图 API 地址"},
  };
  for (const auto& [text, expected] : cases) {
    auto url = validate_image_base_url(text);
    EXPECT_EQ(url ? url->serialize() : url.error(), expected) << text;
  }
}

TEST(McpEndpoints, KeyRule) {
  EXPECT_TRUE(valid_api_key(std::string(4096, 'k')));
  EXPECT_FALSE(valid_api_key(std::string(4097, 'k')));
  EXPECT_FALSE(valid_api_key("a\nb"));
  // These two bytes are U+0085 in UTF-8, a control character outside ASCII, so a test for bytes
  // below 0x20 would miss it. The literal is split because "b" would otherwise be read as another
  // hex digit.
  EXPECT_FALSE(valid_api_key("a\xC2\x85" "b"));
  EXPECT_FALSE(valid_api_key("   "));
  EXPECT_TRUE(valid_api_key("a b"));
}

// Builds a configuration with one image entry; the id is a parameter because keys are looked up
// under "corvane-image" as well as "gpt-image".
json image_doc(const json& entry_env, const std::string& id = "gpt-image") {
  return json{{"mcpServers", {{id, {{"command", "node"}, {"env", entry_env}}}}}};
}

TEST(McpEndpoints, StoredKeysServeOnlyTheirSite) {
  const auto openai = *validate_image_base_url("https://api.openai.com/v1");
  const auto other = *validate_image_base_url("https://images.test/v1");
  // An entry without a base URL counts as belonging to api.openai.com. Its key is trimmed and
  // released for that site, but refused for any other, so a stored key is not sent to a new
  // provider.
  const json legacy = image_doc({{"OPENAI_API_KEY", " sk-old "}});
  EXPECT_EQ(resolve_image_api_key(legacy, std::nullopt, openai).value(), "sk-old");
  EXPECT_EQ(resolve_image_api_key(legacy, std::nullopt, other).error(), "生图服务商已更换，请重新输入该站点的 API 令牌");
  EXPECT_EQ(resolve_image_api_key(legacy, std::string(" sk-new "), other).value(), "sk-new");
  EXPECT_EQ(resolve_image_api_key(json::object(), std::nullopt, other).error(), "请输入有效的 API 令牌");
  // A stored address that fails validation ends the lookup with the validator's own text, not with
  // the message about a changed provider.
  const json bad_base = image_doc({{"OPENAI_API_KEY", "k"}, {"OPENAI_BASE_URL", "ftp://x"}}, "corvane-image");
  EXPECT_EQ(resolve_image_api_key(bad_base, std::nullopt, other).error(), std::string(kImageText));

  const auto relay = *validate_relay_base_url("https://relay.test/v1");
  // 443 is the default HTTPS port, so this address and the stored one without a port or trailing
  // slash have to count as the same site.
  const auto relay_port = *validate_relay_base_url("https://relay.test:443/v1/");
  const json video = {{"mcpServers",
                       {{"corvane-video",
                         {{"env", {{"CORVANE_VIDEO_API_KEY", " kept "}, {"CORVANE_VIDEO_BASE_URL", "https://relay.test/v1"}}}}}}}};
  // The stored video key comes back with its blanks, unlike the image key above, which is trimmed.
  EXPECT_EQ(resolve_video_api_key(video, std::nullopt, relay_port).value(), " kept ");
  EXPECT_EQ(resolve_video_api_key(video, std::nullopt, *validate_relay_base_url("https://other.test/v1")).error(),
            "中转站已更换，请重新输入该站点的 API 令牌");
  EXPECT_EQ(resolve_video_api_key(video, std::string("typed"), relay).value(), "typed");
}

class ModelQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler reads status_ and body_ when a request arrives, so a test sets them before it
    // calls query(). What it saw of the headers is kept for the checks afterwards.
    server_.server().Get("/v1/models", [this](const httplib::Request& req, httplib::Response& res) {
      authorization_ = req.get_header_value("Authorization");
      has_user_agent_ = req.has_header("User-Agent");
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.start();
    testing::write_file(env_.home() / ".claude.json", "{}");
  }
  // Without a revision the digest of the "{}" written in SetUp is used, which is current. The
  // address has no path, so validation adds /v1 and the request reaches the route above.
  Result<json> query(const std::optional<std::string>& key = std::string("sk-typed"), std::string revision = "") {
    if (revision.empty()) revision = sha256_hex("{}");
    return query_image_models_work("http://127.0.0.1:" + std::to_string(server_.port()), key, revision);
  }
  testing::TempEnv env_;
  testing::LocalServer server_;
  int status_ = 200;
  std::string body_;
  std::string authorization_;
  // Starts as true so that the check for an absent header cannot pass unless the handler really
  // ran.
  bool has_user_agent_ = true;
};

TEST_F(ModelQueries, ListsDistinctIdsInByteOrder) {
  // " gpt-b " is trimmed and merges with "gpt-b". An id with a comma, an empty one, a number and
  // an item that is no object are skipped without failing the whole list.
  body_ = R"({"data":[{"id":" gpt-b "},{"id":"gpt-a"},{"id":"gpt-b"},{"id":"a,b"},{"id":""},{"id":7},"x"]})";
  auto result = query();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, json({{"models", {"gpt-a", "gpt-b"}}}));
  EXPECT_EQ(authorization_, "Bearer sk-typed");
  EXPECT_FALSE(has_user_agent_);
  EXPECT_EQ(server_.request_count(), 1);
}

TEST_F(ModelQueries, Failures) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  std::string exact = R"({"data":[]})";
  // Blanks pad a valid body to exactly 2 MiB. One more blank is refused below, while this body
  // itself passes at the end of the test.
  exact.resize(2 * 1024 * 1024, ' ');
  std::string many = R"({"data":[)";
  // 5001 ids make only about 75 KB, far below the byte limit, so this row reaches the separate
  // limit on the number of models.
  for (int i = 0; i < 5001; ++i) many += (i ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) + "\"}";
  many += "]}";
  const std::vector<Case> cases = {
      {301, "{}", "模型查询返回 HTTP 301，请检查地址、令牌和权限"},
      {403, "{}", "模型查询返回 HTTP 403，请检查地址、令牌和权限"},
      {200, exact + " ", "模型列表过大"},
      {200, "nope", "模型接口未返回有效 JSON"},
      {200, R"({"data":{}})", "模型接口缺少 data 列表"},
      {200, many, "模型列表过大，请检查中转地址"},
  };
  for (const auto& c : cases) {
    status_ = c.status;
    body_ = c.body;
    auto result = query();
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  status_ = 200;
  body_ = exact;
  EXPECT_TRUE(query());
}

TEST_F(ModelQueries, StaleRevisionSendsNothing) {
  auto result = query(std::string("sk-typed"), "missing");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Claude Code 配置已变化，请重新读取后查询");
  // The revision is checked before anything is sent, so a stale one never lets the key leave the
  // machine.
  EXPECT_EQ(server_.request_count(), 0);
}

TEST(McpModelQueryTransport, StallsBeforeTheHeadAndInTheBody) {
  testing::TempEnv env;
  testing::write_file(env.home() / ".claude.json", "{}");
  // Each handler stalls for up to 40 times 50 ms, 2 seconds, so a limit of 800 ms expires well
  // before the server would answer.
  settings().mcp.model_query_timeout = std::chrono::milliseconds(800);
  testing::LocalServer server;
  // Atomic because the server's threads read it while the test thread sets it. Sleeping in short
  // slices lets them notice it within about 50 ms.
  std::atomic<bool> stop{false};
  server.server().Get("/head/models", [&](const httplib::Request&, httplib::Response&) {
    for (int i = 0; i < 40 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  server.server().Get("/body/models", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
      // The first call sends the 9 bytes of an unfinished list, so the client already has the head
      // and some body when the next call stalls. That is why the two requests end in different
      // errors.
      if (offset == 0) {
        sink.write("{\"data\":[", 9);
        return true;
      }
      for (int i = 0; i < 40 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return false;
    });
  });
  server.start();
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  auto head = query_image_models_work(base + "/head", std::string("k"), sha256_hex("{}"));
  auto body = query_image_models_work(base + "/body", std::string("k"), sha256_hex("{}"));
  // The handlers are released and the shared timeout is put back before the first ASSERT, because
  // a failed ASSERT leaves the test at once.
  stop = true;
  settings().mcp.model_query_timeout = std::chrono::milliseconds(15000);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "无法查询模型，请检查地址和网络");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), "模型列表读取失败");
}

}  // namespace
}  // namespace corvane::mcp
