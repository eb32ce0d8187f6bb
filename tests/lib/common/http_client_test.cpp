#include "lib/common/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

#include "lib/common/curl_tls.h"

#include "fixture.h"
#include "support/local_server.h"
#include "support/tls_probe.h"

namespace corvane::testing {
namespace {
using namespace std::chrono_literals;

class HttpClientTest : public CommonTest {
 protected:
  std::shared_ptr<HttpClient> client(HttpClientOptions options = shared_client_options()) {
    auto c = HttpClient::create(options);
    EXPECT_TRUE(c) << c.error();
    return *c;
  }
};

TEST_F(HttpClientTest, SharedClientIsBuiltOnceAndSendsItsUserAgent) {
  std::vector<std::thread> threads;
  std::vector<HttpClient*> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&seen, i] { seen[i] = http_client().value().get(); });
  }
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);

  LocalServer server;
  std::string agent;
  server.server().Get("/ua", [&](const httplib::Request& req, httplib::Response& res) {
    agent = req.get_header_value("User-Agent");
    res.set_content("ok", "text/plain");
  });
  server.start();
  auto r = http_client().value()->get(server.url("/ua"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
  EXPECT_EQ(r->content_length, 2u);
  EXPECT_EQ(agent, "Corvane/1.0.4");
}

TEST_F(HttpClientTest, HttpsThroughTheTestCaAndConnectTo) {
  LocalServer server(true, {"releases.corvane.test"});
  server.get("/list", 200, "[]", "application/json");
  server.route_host("releases.corvane.test", 443);
  auto r = client()->get("https://releases.corvane.test/list");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "[]");
  EXPECT_EQ(r->header("content-type"), std::string("application/json"));
}

TEST_F(HttpClientTest, UntrustedCertificateFails) {
  if (!refuses_untrusted_servers()) GTEST_SKIP() << kAcceptsUntrustedServers;
  LocalServer server(true);
  server.get("/x", 200, "secret");
  server.start();
  auto r = client()->get(server.url("/x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "证书验证失败（127.0.0.1）");
}

TEST_F(HttpClientTest, RedirectsAreFollowedButNeverDownToHttp) {
  LocalServer plain;
  plain.get("/final", 200, "plain body");
  plain.server().Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final", 302); });
  plain.start();
  LocalServer secure(true, {"dl.corvane.test"});
  secure.server().Get("/down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.url("/final"), 302);
  });
  secure.server().Get("/same", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok", 301); });
  secure.get("/ok", 200, "secure body");
  secure.route_host("dl.corvane.test", 443);

  auto c = client();
  auto followed = c->get(plain.url("/hop"));
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->body, "plain body");
  EXPECT_EQ(followed->url, plain.url("/final"));

  auto same = c->get("https://dl.corvane.test/same");
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->body, "secure body");

  auto down = c->get("https://dl.corvane.test/down");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "拒绝从 HTTPS 跳转到 HTTP（dl.corvane.test）");
  EXPECT_EQ(plain.request_count(), 2);  // /hop and /final only: the downgrade was never sent
}

TEST_F(HttpClientTest, CredentialsStayWithTheirOrigin) {
  // Same origin keeps Authorization and Cookie; another port is another origin and gets neither.
  LocalServer other;
  std::vector<std::string> other_seen;
  other.server().Get("/land", [&](const httplib::Request& req, httplib::Response& res) {
    other_seen.push_back(req.get_header_value("Authorization") + "|" + req.get_header_value("Cookie") + "|" +
                         req.get_header_value("X-Plain"));
    res.set_content("landed", "text/plain");
  });
  other.start();
  LocalServer origin;
  std::vector<std::string> origin_seen;
  origin.server().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.url("/land"), 302);
  });
  origin.server().Get("/near", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/here", 307); });
  origin.server().Get("/here", [&](const httplib::Request& req, httplib::Response& res) {
    origin_seen.push_back(req.get_header_value("Authorization") + "|" + req.get_header_value("Cookie"));
    res.set_content("here", "text/plain");
  });
  origin.start();
  const std::vector<HttpHeader> headers = {{"Authorization", "Bearer sk-secret"}, {"Cookie", "s=1"}, {"X-Plain", "kept"}};
  auto c = client();
  auto same_origin = c->get(origin.url("/near"), headers);
  ASSERT_TRUE(same_origin) << same_origin.error();
  EXPECT_EQ(same_origin->body, "here");
  EXPECT_EQ(origin_seen, (std::vector<std::string>{"Bearer sk-secret|s=1"}));
  auto away = c->get(origin.url("/away"), headers);
  ASSERT_TRUE(away) << away.error();
  EXPECT_EQ(away->body, "landed");
  EXPECT_EQ(away->url, other.url("/land"));
  EXPECT_EQ(other_seen, (std::vector<std::string>{"||kept"}));
}

TEST_F(HttpClientTest, ProxiesFromEitherSpelling) {
  LocalServer target;
  target.get("/p", 200, "via");
  target.start();
  struct Case {
    const char* var;
    bool https;
  };
  for (const Case c : {Case{"HTTP_PROXY", false}, Case{"http_proxy", false}, Case{"HTTPS_PROXY", true}, Case{"https_proxy", true},
                       Case{"ALL_PROXY", false}}) {
    LocalProxy proxy;
    env_.set(c.var, proxy.url());
    LocalServer tls_target(true);
    tls_target.get("/p", 200, "via");
    std::string url = target.url("/p");
    const std::string tls_host = local_tls_host();
    if (c.https) {
      tls_target.route_host(tls_host, 443);  // only to trust the test CA
      tls_target.start();
      url = "https://" + tls_host + ":" + std::to_string(tls_target.port()) + "/p";
    }
    HttpClientOptions o = shared_client_options();
    auto r = client(o)->get(url);
    ASSERT_TRUE(r) << c.var << ": " << r.error();
    EXPECT_EQ(r->body, "via") << c.var;
    ASSERT_EQ(proxy.seen().size(), 1u) << c.var;
    EXPECT_EQ(proxy.seen()[0].rfind(c.https ? "CONNECT " + tls_host + ":" : "GET http://127.0.0.1:", 0), 0u)
        << proxy.seen()[0];
    env_.set(c.var, std::nullopt);
  }
}

TEST_F(HttpClientTest, NoProxyAndOptOut) {
  LocalServer target;
  target.get("/p", 200, "direct");
  target.start();
  LocalProxy proxy;
  env_.set("HTTP_PROXY", proxy.url());
  env_.set("NO_PROXY", "127.0.0.1");
  ASSERT_TRUE(client()->get(target.url("/p")));
  env_.set("NO_PROXY", std::nullopt);
  HttpClientOptions direct = shared_client_options();
  direct.use_env_proxy = false;
  ASSERT_TRUE(client(direct)->get(target.url("/p")));
  EXPECT_EQ(proxy.requests(), 0);
}

// A proxy that refuses CONNECT (or drops the tunnel before the server's head) is a failed
// connection naming the proxy's status, never a response: the head callback is not called.
TEST_F(HttpClientTest, RefusedTunnelIsAConnectionFailure) {
  LocalServer target(true);
  target.get("/p", 200, "never");
  target.route_host("127.0.0.1", 443);  // only to trust the test CA
  target.start();
  struct Case {
    int status;
    const char* named;  // in the error text; null for the dropped tunnel
  };
  for (const Case c : {Case{403, "403 Forbidden"}, Case{407, "407 Proxy Authentication Required"},
                       Case{502, "502 Bad Gateway"}, Case{200, nullptr}}) {
    LocalProxy proxy;
    proxy.refuse_tunnels(c.status);
    env_.proxy_https_through(proxy.url());
    auto whole = client()->get(target.url("/p"));
    ASSERT_FALSE(whole) << c.status << " answered HTTP " << whole->status;
    if (c.named) {
      EXPECT_EQ(whole.error(), std::string("代理拒绝连接：") + c.named + "（127.0.0.1）");
    } else {
      EXPECT_TRUE(whole.error().ends_with("（127.0.0.1）")) << whole.error();
    }
    EXPECT_EQ(whole.error().find("HTTP 0"), std::string::npos) << whole.error();

    bool head_seen = false;
    HttpRequest request;
    request.url = target.url("/p");
    auto streamed = client()->send_streaming(
        request, [&](const HttpResponseHead&) { return head_seen = true; }, [](std::string_view) { return true; });
    EXPECT_FALSE(streamed) << c.status;
    EXPECT_FALSE(head_seen) << c.status;
    EXPECT_GE(proxy.requests(), 2) << c.status;
  }
  EXPECT_EQ(target.request_count(), 0);
}

TEST_F(HttpClientTest, TimeLimitsAndSizeLimits) {
  LocalServer server;
  server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.set_content("late", "text/plain");
  });
  server.get("/big", 200, std::string(100000, 'b'));
  server.start();
  auto c = client();
  HttpRequest slow;
  slow.url = server.url("/slow");
  slow.timeout = 300ms;
  auto r = c->send(slow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "连接超时（127.0.0.1）");

  HttpRequest big;
  big.url = server.url("/big");
  big.max_body = 1000;
  EXPECT_EQ(c->send(big).error(), "响应内容过大");

  // Nothing listens on a claimed port nobody binds: the connection fails at once.
  const int port = free_port();
  auto refused = c->get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "无法连接服务器（127.0.0.1）");
}

TEST_F(HttpClientTest, StreamingAndPost) {
  LocalServer server;
  server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_content(req.get_header_value("X-Key") + ":" + req.body, "text/plain");
  });
  server.start();
  HttpRequest post;
  post.method = "POST";
  post.url = server.url("/echo");
  post.headers = {{"X-Key", "k"}, {"Content-Type", "application/json"}};
  post.body = R"({"a":1})";
  std::string got;
  int status = 0;
  auto r = client()->send_streaming(
      post, [&](const HttpResponseHead& h) { status = h.status; return true; },
      [&](std::string_view piece) { got.append(piece); return true; });
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->aborted);
  EXPECT_EQ(status, 201);
  EXPECT_EQ(got, R"(k:{"a":1})");
  auto aborted = client()->send_streaming(post, [](const HttpResponseHead&) { return false; }, [](std::string_view) { return true; });
  ASSERT_TRUE(aborted);
  EXPECT_TRUE(aborted->aborted);
}

// Schannel fails a transfer whose revocation server cannot be reached (company proxies,
// filtered networks) unless told to give way there; a revoked certificate must still fail.
TEST(CurlTls, RevocationCheckGivesWayOnlyWhereItsServerIsOutOfReach) {
  const long options = curl_ssl_options();
  EXPECT_NE(options & CURLSSLOPT_REVOKE_BEST_EFFORT, 0);
  EXPECT_EQ(options & CURLSSLOPT_NO_REVOKE, 0) << "revocation checks switched off";
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, options), CURLE_OK) << "this build's curl refuses the options";
  curl_easy_cleanup(easy);
}

TEST(HttpStatusText, StandardPhrases) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace corvane::testing
