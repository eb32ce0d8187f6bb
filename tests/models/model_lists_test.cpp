#include "models/model_lists.h"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/settings.h"
#include "models/provider_http.h"
#include "support/headless_app.h"
#include "support/local_server.h"
#include "support/temp_env.h"

namespace corvane::models {
namespace {
using nlohmann::json;
using testing::LocalServer;
using testing::TempEnv;

TEST(ModelLists, Candidates) {
  const std::string O = "https://p.test";
  struct Case {
    std::string base;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {O + "/anthropic", {O + "/anthropic/models", O + "/anthropic/v1/models", O + "/api/models", O + "/v1/models"}},
      {O + "/v1", {O + "/api/models", O + "/v1/models"}},
      {O + "/v1/models", {O + "/api/models", O + "/v1/models"}},
      {"https://p.test:8443/x", {"https://p.test:8443/api/models", "https://p.test:8443/v1/models",
                                 "https://p.test:8443/x/models", "https://p.test:8443/x/v1/models"}},
      {"https://p.test:443/V1", {O + "/api/models", O + "/v1/models", "https://p.test:443/V1/models",
                                 "https://p.test:443/V1/v1/models"}},
      {"p.test/api", {"p.test/api/models", "p.test/api/v1/models"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(model_list_candidates(c.base), c.expected);
  }
}

TEST(ModelLists, ModelIds) {
  json data = json::parse(R"(["x", {"name": "y"}, {"id": 3, "name": "z"}, {"id": "", "name": "w"}, 5, null])");
  EXPECT_EQ(collect_model_ids(&data), (std::vector<std::string>{"x", "y", "z", ""}));
  EXPECT_TRUE(collect_model_ids(nullptr).empty());
}

struct Recorder {
  std::mutex m;
  std::vector<std::string> paths;
  std::vector<std::string> keys;
  void add(const httplib::Request& req) {
    std::lock_guard l(m);
    paths.push_back(req.path);
    keys.push_back(req.get_header_value("x-api-key") + "|" + req.get_header_value("Authorization"));
  }
};

TEST(ModelLists, TriesSortedCandidatesAndJoinsFailures) {
  TempEnv env;
  LocalServer server;
  Recorder rec;
  server.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    rec.add(req);
    if (req.path == "/api/models") {
      res.status = 401;
      res.set_content(R"({"error": {"message": "bad key"}})", "application/json");
    } else if (req.path == "/v1/models") {
      res.set_content(R"({"data": [{"id": "b"}, {"id": "a"}, {"id": "a"}]})", "application/json");
    } else {
      res.status = 200;
      res.set_content(R"({"data": []})", "application/json");
    }
  });
  server.start();
  std::string base = server.url("/anthropic");
  json r = fetch_provider_models({{"baseUrl", base + "/ "}, {"authToken", "tok"}, {"apiKey", "other"}});
  EXPECT_EQ(r, (json{{"ok", true}, {"models", {"a", "b"}}, {"endpoint", server.url("/v1/models")}, {"message", "已从接口读取 2 个模型"}}));
  EXPECT_EQ(rec.paths, (std::vector<std::string>{"/anthropic/models", "/anthropic/v1/models", "/api/models", "/v1/models"}));
  EXPECT_EQ(rec.keys[0], "tok|Bearer tok");

  LocalServer failing;
  failing.server().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/models") {
      res.status = 404;
      res.set_content(R"({"message": "no such"})", "application/json");
    } else {
      res.set_content("<html>", "text/html");
    }
  });
  failing.start();
  json f = fetch_provider_models({{"baseUrl", failing.url("/v1")}, {"apiKey", "k"}});
  EXPECT_EQ(f, (json{{"ok", false}, {"models", json::array()},
                     {"message", failing.url("/api/models") + "：404 no such；" + failing.url("/v1/models") + "：200 接口未返回模型列表"}}));
}

TEST(ModelLists, MissingBaseOrKeyMakesNoRequest) {
  TempEnv env;
  for (const json& p : {json{{"baseUrl", "https://p.test"}, {"authToken", ""}, {"apiKey", "k"}}, json{{"baseUrl", " / "}, {"apiKey", "k"}},
                        json("x")}) {
    EXPECT_EQ(fetch_provider_models(p), (json{{"ok", false}, {"models", json::array()}, {"message", "请填写 URL 和 Key"}}));
  }
}

TEST(ModelLists, ConnectionFailureIsOneLine) {
  TempEnv env;
  // A claimed port nobody binds (one a server just released may be taken by anyone's next).
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/v1/models";
  json r = fetch_provider_models({{"baseUrl", url}, {"apiKey", "k"}});
  EXPECT_FALSE(r["ok"]);
  // Each address tried, then the client's reason and host alone.
  std::string expected;
  for (const auto& candidate : model_list_candidates(url)) {
    expected += (expected.empty() ? "" : "；") + candidate + "：无法连接服务器（127.0.0.1）";
  }
  EXPECT_EQ(r["message"], expected);
}

TEST(ModelLists, RefusedProxyTunnelIsAConnectionFailure) {
  TempEnv env;
  for (const int status : {403, 407, 502}) {
    testing::LocalProxy proxy;
    proxy.refuse_tunnels(status);
    env.proxy_https_through(proxy.url());
    json r = fetch_provider_models({{"baseUrl", "https://models.corvane.test"}, {"apiKey", "k"}});
    EXPECT_FALSE(r["ok"]);
    const std::string message = r["message"].get<std::string>();
    std::string expected;
    for (const auto& candidate : model_list_candidates("https://models.corvane.test")) {
      expected += (expected.empty() ? "" : "；") + candidate + "：代理拒绝连接：" + http_status_text(status) +
                  "（models.corvane.test）";
    }
    EXPECT_EQ(message, expected);
    EXPECT_EQ(message.find("HTTP 0"), std::string::npos) << message;
    EXPECT_GE(proxy.requests(), 1);
  }
}

TEST(ModelLists, RedirectsKeepTheKeyOnItsHost) {
  TempEnv env;
  LocalServer other;
  Recorder seen;
  other.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    seen.add(req);
    res.set_content(R"({"data": ["stolen"]})", "application/json");
  });
  other.start();
  LocalServer server;
  server.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/same/models") {
      res.set_content(R"({"models": ["m1"]})", "application/json");
    } else if (req.path == "/api/models") {
      // Another origin on the same machine: another service, which must not see the key.
      res.set_redirect(other.url("/v1/models"));
    } else {
      res.set_redirect("/same/models");
    }
  });
  server.start();
  json r = fetch_provider_models({{"baseUrl", server.url("/v1")}, {"apiKey", "secret"}});
  // /api/models goes to another host and is not followed; /v1/models is followed on its host.
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["models"], json::array({"m1"}));
  EXPECT_TRUE(seen.paths.empty());
}

TEST(ModelLists, RedirectRules) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"http://a.test/x", "https://a.test/y", true},
      {"http://a.test:8080/x", "https://a.test:8443/y", true},
      {"https://A.test:443/x", "https://a.TEST/y", true},
      {"http://a.test/x", "http://a.test:80/y", true},
      {"https://a.test/x", "https://a.test:8443/y", false},
      {"http://a.test:8080/x", "http://a.test:8081/y", false},
      {"https://a.test/x", "http://a.test/y", false},
      {"https://a.test/x", "https://b.test/y", false},
      {"https://a.test/x", "https://a.test.evil/y", false},
      {"https://a.test/x", "ftp://a.test/y", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(redirect_allowed(c.from, c.to), c.allowed);
  }
}

TEST(ModelLists, KeyWithALineBreakIsNotSent) {
  TempEnv env;
  LocalServer server;
  server.get("/v1/models", 200, R"({"data": ["m"]})", "application/json");
  server.start();
  json r = fetch_provider_models({{"baseUrl", server.url("/v1")}, {"apiKey", "sk-a\r\nX-Injected: 1"}});
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["message"].get<std::string>().find(server.url("/v1/models") + "：请求头 Authorization 含有无效字符（127.0.0.1）"),
            std::string::npos)
      << r.dump();
  EXPECT_EQ(server.request_count(), 0);
}

TEST(ModelLists, ThroughTheDispatcher) {
  TempEnv env;
  testing::HeadlessApp app;
  EXPECT_EQ(app.value("fetch_claude_models", {{"provider", nullptr}})["message"], "请填写 URL 和 Key");
  EXPECT_FALSE(app.error("fetch_claude_models").empty());
}

}  // namespace
}  // namespace corvane::models
