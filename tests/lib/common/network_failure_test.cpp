#include "lib/common/network_failure.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "fixture.h"
#include "lib/common/http_client.h"
#include "support/local_server.h"
#include "support/tls_probe.h"

namespace corvane::testing {
namespace {
using namespace std::chrono_literals;

// Outside "HTTP"/"HTTPS", a reason is Chinese: no English word of the network library.
bool chinese_reason(std::string_view reason) {
  std::string rest(reason);
  for (const std::string_view word : {"HTTPS", "HTTP"}) {
    for (auto at = rest.find(word); at != std::string::npos; at = rest.find(word)) rest.erase(at, word.size());
  }
  for (char c : rest) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

TEST(NetworkFailureTable, EveryRowIsOneShortChineseReason) {
  std::set<int> codes;
  for (const auto& row : network_failure_table()) {
    SCOPED_TRACE(static_cast<int>(row.code));
    EXPECT_TRUE(codes.insert(static_cast<int>(row.code)).second) << "a code with two rows";
    EXPECT_NE(row.code, CURLE_OK);
    EXPECT_FALSE(row.reason.empty());
    EXPECT_LE(row.reason.size(), 36u) << row.reason;
    EXPECT_TRUE(chinese_reason(row.reason)) << row.reason;
    // The host follows in brackets; a reason holding brackets or a colon would blur that.
    EXPECT_EQ(row.reason.find("（"), std::string_view::npos) << row.reason;
    EXPECT_EQ(row.reason.find("："), std::string_view::npos) << row.reason;
    EXPECT_EQ(network_failure_reason(row.code), row.reason);
  }
}

TEST(NetworkFailureTable, KindsOfFailure) {
  const std::pair<CURLcode, std::string_view> cases[] = {
      {CURLE_COULDNT_CONNECT, "无法连接服务器"},
      {CURLE_COULDNT_RESOLVE_HOST, "无法解析域名"},
      {CURLE_COULDNT_RESOLVE_PROXY, "无法解析代理服务器域名"},
      {CURLE_OPERATION_TIMEDOUT, "连接超时"},
      {CURLE_PEER_FAILED_VERIFICATION, "证书验证失败"},
      {CURLE_SSL_CACERT_BADFILE, "证书验证失败"},
      {CURLE_SSL_CONNECT_ERROR, "安全连接失败"},
      {CURLE_GOT_NOTHING, "连接被中断"},
      {CURLE_RECV_ERROR, "连接被中断"},
      {CURLE_SEND_ERROR, "连接被中断"},
      {CURLE_PARTIAL_FILE, "连接被中断"},
      {CURLE_TOO_MANY_REDIRECTS, "重定向次数过多"},
      {CURLE_URL_MALFORMAT, "地址无效"},
      {CURLE_PROXY, "代理连接失败"},
      // A code without a row of its own.
      {CURLE_LDAP_SEARCH_FAILED, "网络请求失败"},
      {static_cast<CURLcode>(9999), "网络请求失败"},
  };
  for (const auto& [code, reason] : cases) EXPECT_EQ(network_failure_reason(code), reason) << code;
  EXPECT_EQ(proxy_refused_reason(407), "代理拒绝连接：407 Proxy Authentication Required");
}

TEST(NetworkFailureText, TheHostAloneInBrackets) {
  struct Case {
    const char* url;
    const char* text;
  };
  const Case cases[] = {
      {"https://update.corvane.com/corvane-api/software-releases?variants=1&corvaneVersion=1.0.18",
       "无法连接服务器（update.corvane.com）"},
      {"https://user:secret@api.example.test:8443/v1/models?key=sk-1#top", "无法连接服务器（api.example.test）"},
      {"http://127.0.0.1:9/", "无法连接服务器（127.0.0.1）"},
      {"HTTPS://Update.Corvane.COM/x", "无法连接服务器（update.corvane.com）"},
      {"http://[::1]:8080/p", "无法连接服务器（[::1]）"},
      {"not a url", "无法连接服务器"},
      {"", "无法连接服务器"},
  };
  for (const auto& c : cases) EXPECT_EQ(network_failure_text("无法连接服务器", c.url), c.text) << c.url;
  EXPECT_EQ(http_status_failure_text(503, "https://update.corvane.com/a?b=c"), "服务器返回 HTTP 503（update.corvane.com）");
}

TEST(NetworkFailureText, DiagnosticsKeepThePathButNoQueryOrCredential) {
  EXPECT_EQ(url_for_diagnostics("https://user:secret@api.example.test:8443/v1/models?key=sk-1#top"),
            "https://api.example.test:8443/v1/models");
  EXPECT_EQ(url_for_diagnostics("https://update.corvane.com?x=1"), "https://update.corvane.com/");
  EXPECT_EQ(url_for_diagnostics("not a url"), "");
}

// Real failures of the client, each ending in its reason and host, with libcurl's own words on
// standard error only.
class ClientFailureTexts : public CommonTest {
 protected:
  struct Outcome {
    std::string text;
    std::string diagnostics;
  };
  Outcome get(const std::string& url, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    HttpClientOptions options = shared_client_options();
    auto client = HttpClient::create(options);
    EXPECT_TRUE(client);
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    ::testing::internal::CaptureStderr();
    auto r = (*client)->send(request);
    Outcome out{r ? std::string() : r.error(), ::testing::internal::GetCapturedStderr()};
    EXPECT_FALSE(r) << url << " answered " << r->status;
    return out;
  }
};

TEST_F(ClientFailureTexts, ClosedPortProxyCertificateDropAndTimeOut) {
  const bool refuses_untrusted = refuses_untrusted_servers();
  // A claimed port nobody binds (a port a server just released may be taken by anyone's next
  // server).
  const int closed = free_port();
  const std::string closed_url = "http://127.0.0.1:" + std::to_string(closed) + "/list?token=sk-query";
  auto refused = get(closed_url);
  EXPECT_EQ(refused.text, "无法连接服务器（127.0.0.1）");
  EXPECT_NE(refused.diagnostics.find("GET http://127.0.0.1:" + std::to_string(closed) + "/list failed: curl error 7 ("),
            std::string::npos)
      << refused.diagnostics;
  EXPECT_EQ(refused.diagnostics.find("sk-query"), std::string::npos) << refused.diagnostics;

  // Through a proxy on a closed port: the proxy's address stays on standard error.
  env_.set("HTTP_PROXY", "http://proxy-user:proxy-secret@127.0.0.1:" + std::to_string(closed));
  auto via_closed_proxy = get("http://update.corvane.test/list?variants=1");
  EXPECT_EQ(via_closed_proxy.text, "无法连接服务器（update.corvane.test）");
  EXPECT_EQ(via_closed_proxy.diagnostics.find("proxy-secret"), std::string::npos) << via_closed_proxy.diagnostics;
  env_.set("HTTP_PROXY", std::nullopt);

  LocalServer tls(true, {"dl.corvane.test"});
  tls.get("/p", 200, "never");
  tls.start();
  if (refuses_untrusted) {  // not under Wine, whose Schannel accepts the server
    auto untrusted = get(tls.url("/p"));
    EXPECT_EQ(untrusted.text, "证书验证失败（127.0.0.1）");
    EXPECT_NE(untrusted.diagnostics.find("curl error 60 ("), std::string::npos) << untrusted.diagnostics;
  }

  tls.route_host("dl.corvane.test", 443);  // trusts the test CA from here on
  {
    LocalProxy proxy;
    proxy.refuse_tunnels(407);
    env_.proxy_https_through(proxy.url());
    auto refused_tunnel = get("https://dl.corvane.test/p?sig=abc");
    EXPECT_EQ(refused_tunnel.text, "代理拒绝连接：407 Proxy Authentication Required（dl.corvane.test）");
    EXPECT_NE(refused_tunnel.diagnostics.find("(proxy answered 407 Proxy Authentication Required)"), std::string::npos)
        << refused_tunnel.diagnostics;
    env_.set("https_proxy", std::nullopt);
    env_.set("HTTPS_PROXY", std::nullopt);
  }

  LocalServer server;
  // Announces 100 bytes, sends 10 and closes the connection.
  server.server().Get("/drop", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) sink.write("0123456789", 10);
      return offset == 0;
    });
  });
  // Answers only once the test is done with it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server.server().Get("/hang", [released](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.set_content("late", "text/plain");
  });
  server.start();
  auto dropped = get(server.url("/drop"));
  EXPECT_EQ(dropped.text, "连接被中断（127.0.0.1）");
  auto late = get(server.url("/hang"), 200ms);
  release.set_value();
  EXPECT_EQ(late.text, "连接超时（127.0.0.1）");
  EXPECT_NE(late.diagnostics.find("curl error 28 ("), std::string::npos) << late.diagnostics;
}

TEST_F(ClientFailureTexts, FailuresTheClientFindsItself) {
  LocalServer plain;
  plain.get("/final", 200, "plain");
  plain.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  plain.start();
  LocalServer secure(true, {"dl.corvane.test"});
  secure.server().Get("/down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.url("/final?from=secure"), 302);
  });
  secure.route_host("dl.corvane.test", 443);

  EXPECT_EQ(get("not a url").text, "地址无效");
  EXPECT_EQ(get("ftp://files.corvane.test/a").text, "地址无效（files.corvane.test）");
  EXPECT_EQ(get(plain.url("/loop")).text, "重定向次数过多（127.0.0.1）");
  auto down = get("https://dl.corvane.test/down");
  EXPECT_EQ(down.text, "拒绝从 HTTPS 跳转到 HTTP（dl.corvane.test）");
  EXPECT_NE(down.diagnostics.find("refused redirect from HTTPS to " + plain.url("/final")), std::string::npos)
      << down.diagnostics;
  EXPECT_EQ(down.diagnostics.find("from=secure"), std::string::npos) << down.diagnostics;
}

}  // namespace
}  // namespace corvane::testing
