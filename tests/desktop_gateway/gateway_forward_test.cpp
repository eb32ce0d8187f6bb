#include <httplib.h>

#include <condition_variable>
#include <mutex>

#include "desktop_gateway/gateway_routes.h"
#include "gateway_test_support.h"

namespace corvane::testing {
namespace {
using nlohmann::json;

// The provider's side: records what reached it and answers as each test says.
struct Upstream {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::vector<httplib::Request> seen;

  Upstream() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Upstream() {
    server.stop();
    thread.join();
  }
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    seen.push_back(req);
  }
  httplib::Request last() {
    std::lock_guard lock(mutex);
    return seen.empty() ? httplib::Request() : seen.back();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

class GatewayForward : public GatewayFixture {
 protected:
  void SetUp() override {
    GatewayFixture::SetUp();
    start();
  }
  json provider(const std::string& base_path, json extra = json::object()) {
    json p = {{"baseUrl", upstream_.base() + base_path}, {"apiKey", "sk-up"}, {"model", "glm-4.6"},
              {"defaultHaiku", "glm-air"}};
    for (auto& [k, v] : extra.items()) p[k] = v;
    return p;
  }
  Upstream upstream_;
};

TEST_F(GatewayForward, PathsQueryModelAndHeaders) {
  upstream_.server.Post(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    upstream_.record(req);
    res.set_content(R"({"ok":true})", "application/json");
  });
  struct Case {
    std::string base_path;
    std::string target;
    std::string upstream_target;
  } cases[] = {
      {"", "/claude-desktop/v1/messages", "/v1/messages"},
      {"/api/", "/claude-desktop/v1/messages", "/api/v1/messages"},
      {"/v1", "/claude-desktop/v1/messages", "/v1/messages"},
      {"/anthropic/v1/messages/", "/claude-desktop/v1/messages", "/anthropic/v1/messages"},
      {"/anthropic/v1/messages/", "/claude-desktop/v1/messages/count_tokens", "/anthropic/v1/messages/count_tokens"},
      {"/api", "/claude-desktop/v1/messages?beta=true&x=%41", "/api/v1/messages?beta=true&x=%41"},
      {"/api", "/claude-desktop/v1/messages?", "/api/v1/messages?"},
      {"/api", "/claude-desktop/v1/messages?q=<\"é'>", "/api/v1/messages?q=%3C%22%C3%A9%27%3E"},
  };
  for (const auto& c : cases) {
    std::string auth = use_provider(provider(c.base_path));
    Reply r = call(post(c.target, R"({"max_tokens":5,"model":"claude-haiku-4-5-20251001","stream":false})",
                        auth + "anthropic-beta: b1\r\nX-Other: nope\r\nUser-Agent: desk\r\n"));
    ASSERT_EQ(r.status, 200) << c.target << " " << r.body;
    EXPECT_EQ(r.body, R"({"ok":true})");
    auto req = upstream_.last();
    EXPECT_EQ(req.target, c.upstream_target) << c.base_path << " " << c.target;
    EXPECT_EQ(json::parse(req.body), json::parse(R"({"max_tokens":5,"model":"glm-air","stream":false})"));
    EXPECT_EQ(req.get_header_value("authorization"), "Bearer sk-up");
    EXPECT_FALSE(req.has_header("x-api-key"));
    EXPECT_EQ(req.get_header_value("anthropic-version"), "2023-06-01");
    EXPECT_EQ(req.get_header_value("anthropic-beta"), "b1");
    EXPECT_EQ(req.get_header_value("content-type"), "application/json");
    EXPECT_FALSE(req.has_header("X-Other"));
    EXPECT_FALSE(req.has_header("Expect"));
    EXPECT_NE(req.get_header_value("User-Agent"), "desk");
  }
}

TEST_F(GatewayForward, XApiKeySchemeAndIncomingVersion) {
  upstream_.server.Post(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    upstream_.record(req);
    res.set_content("{}", "application/json");
  });
  std::string auth = use_provider(provider("", {{"authScheme", "x-api-key"}, {"authToken", "tok-up"}}));
  Reply r = call(post("/claude-desktop/v1/messages", R"({"model":"claude-sonnet-4-6"})",
                      auth + "anthropic-version: 2099-01-01\r\n"));
  ASSERT_EQ(r.status, 200);
  auto req = upstream_.last();
  EXPECT_EQ(req.get_header_value("x-api-key"), "tok-up");
  EXPECT_FALSE(req.has_header("authorization"));
  EXPECT_EQ(req.get_header_value("anthropic-version"), "2099-01-01");
  EXPECT_FALSE(req.has_header("anthropic-beta"));
  EXPECT_EQ(json::parse(req.body)["model"], "glm-4.6");
}

TEST_F(GatewayForward, StatusAndSelectedHeadersPassThrough) {
  upstream_.server.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 429;
    res.set_header("retry-after", "7");
    res.set_header("request-id", "req-1");
    res.set_header("x-request-id", "bad\x01value");
    res.set_header("x-secret", "s");
    res.set_content(R"({"type":"error"})", "application/json; charset=utf-8");
  });
  upstream_.server.Post("/overloaded/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 529;
    res.set_content("busy", "text/plain; x=\xe2\x82\xac");
  });
  std::string auth = use_provider(provider(""));
  std::string raw = round_trip(port_, post("/claude-desktop/v1/messages", R"({"model":"opus"})", auth));
  EXPECT_EQ(raw, "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json; charset=utf-8\r\n"
                 "Connection: close\r\nCache-Control: no-store\r\nrequest-id: req-1\r\nretry-after: 7\r\n\r\n"
                 "{\"type\":\"error\"}");

  auth = use_provider(provider("/overloaded"));
  Reply busy = call(post("/claude-desktop/v1/messages", R"({"model":"opus"})", auth));
  EXPECT_EQ(busy.head.substr(0, busy.head.find("\r\n")), "HTTP/1.1 529 Error");
  EXPECT_NE(busy.head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(busy.body, "busy");
}

TEST_F(GatewayForward, HostileIncomingHeaderValuesAreNotForwarded) {
  upstream_.server.Post(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    upstream_.record(req);
    res.set_content("{}", "application/json");
  });
  std::string auth = use_provider(provider(""));
  // A bare line feed inside a value would start a new header upstream.
  Reply r = call(post("/claude-desktop/v1/messages", R"({"model":"opus"})",
                      auth + "anthropic-beta: a\nX-Injected: 1\r\nanthropic-version: v\n2\r\n"));
  ASSERT_EQ(r.status, 200);
  auto req = upstream_.last();
  EXPECT_FALSE(req.has_header("X-Injected"));
  EXPECT_FALSE(req.has_header("anthropic-beta"));
  EXPECT_EQ(req.get_header_value("anthropic-version"), "2023-06-01");
}

TEST_F(GatewayForward, UpstreamDownGives502) {
  int closed_port = free_port();
  std::string auth = use_provider(json{{"baseUrl", "http://127.0.0.1:" + std::to_string(closed_port)},
                                       {"apiKey", "k"},
                                       {"model", "m"}});
  Reply r = call(post("/claude-desktop/v1/messages", R"({"model":"opus"})", auth));
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.error_message(), "中转请求失败：无法连接服务器（127.0.0.1）");
}

TEST_F(GatewayForward, UpstreamRedirectIsNotFollowed) {
  upstream_.server.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/elsewhere");
  });
  upstream_.server.Post("/elsewhere", [&](const httplib::Request& req, httplib::Response& res) {
    upstream_.record(req);
    res.set_content("{}", "application/json");
  });
  std::string auth = use_provider(provider(""));
  Reply r = call(post("/claude-desktop/v1/messages", R"({"model":"opus"})", auth));
  EXPECT_EQ(r.status, 307);
  EXPECT_TRUE(upstream_.seen.empty());
}

// Lock-step events: the provider sends event i+1 only after the client has received event i,
// so a gateway that held the reply back would stall here.
TEST_F(GatewayForward, EventsReachTheClientAsTheyAreSent) {
  constexpr int kEvents = 8;
  std::mutex m;
  std::condition_variable cv;
  int received = 0;
  std::vector<std::chrono::steady_clock::time_point> sent(kEvents), got(kEvents);
  upstream_.server.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < kEvents; ++i) {
        {
          std::unique_lock lock(m);
          if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return received == i; })) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string event = "event: ping\ndata: {\"n\":" + std::to_string(i) + "}\n\n";
        sent[i] = std::chrono::steady_clock::now();
        if (!sink.write(event.data(), event.size())) break;
      }
      sink.done();
      return true;
    });
  });
  std::string auth = use_provider(provider(""));
  Socket fd = connect_local(port_);
  send_all(fd, post("/claude-desktop/v1/messages", R"({"model":"opus","stream":true})", auth));
  std::string raw;
  char buf[8192];
  while (received < kEvents) {
    long n = receive_some(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
    std::size_t count = 0;
    for (std::size_t p = raw.find("\n\n"); p != std::string::npos; p = raw.find("\n\n", p + 2)) ++count;
    std::lock_guard lock(m);
    while (received < static_cast<int>(count) && received < kEvents) got[received++] = std::chrono::steady_clock::now();
    cv.notify_all();
  }
  std::string rest = read_all(fd);
  platform::close_socket(fd);
  ASSERT_EQ(received, kEvents) << raw;
  EXPECT_NE(raw.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_EQ(raw.find("Content-Length"), std::string::npos);
  for (int i = 0; i < kEvents; ++i) {
    auto delay = std::chrono::duration_cast<std::chrono::microseconds>(got[i] - sent[i]).count();
    RecordProperty("event_" + std::to_string(i) + "_delay_us", static_cast<int>(delay));
  }
}

// The provider's head goes on at once, even when its body is slow to start: the provider
// sends its first byte of body only after the client has seen the head.
TEST_F(GatewayForward, HeadIsNotHeldBackUntilTheBodyStarts) {
  std::mutex m;
  std::condition_variable cv;
  bool head_seen = false;
  bool waited_in_vain = false;
  upstream_.server.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("request-id", "req-9");
    res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
      {
        std::unique_lock lock(m);
        waited_in_vain = !cv.wait_for(lock, std::chrono::seconds(5), [&] { return head_seen; });
      }
      sink.write("data: 1\n\n", 9);
      sink.done();
      return true;
    });
  });
  std::string auth = use_provider(provider(""));
  Socket fd = connect_local(port_);
  send_all(fd, post("/claude-desktop/v1/messages", R"({"model":"opus","stream":true})", auth));
  std::string raw;
  char buf[4096];
  while (raw.find("\r\n\r\n") == std::string::npos) {
    long n = receive_some(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard lock(m);
    head_seen = true;
  }
  cv.notify_all();
  raw += read_all(fd);
  platform::close_socket(fd);
  EXPECT_FALSE(waited_in_vain) << "the head waited for the body";
  Reply r = parse_reply(raw);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.head.find("\r\nrequest-id: req-9\r\n"), std::string::npos);
  EXPECT_EQ(r.body, "data: 1\n\n");
}

TEST_F(GatewayForward, AClientThatStopsReadingReleasesItsThread) {
  settings().desktop.socket_timeout = std::chrono::milliseconds(300);
  std::atomic<bool> stop{false};
  upstream_.server.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
      std::string piece(65536, 'x');
      while (!stop && sink.write(piece.data(), piece.size())) {
      }
      sink.done();
      return true;
    });
  });
  std::string auth = use_provider(provider(""));
  Socket fd = connect_local(port_);
  send_all(fd, post("/claude-desktop/v1/messages", R"({"model":"opus","stream":true})", auth));
  // The connection is being served first (its thread counted), then, never read, the
  // gateway's write times out and the thread ends while this client still holds its socket.
  bool served = false;
  for (int i = 0; i < 400 && !served; ++i) {
    served = gateway::active_gateway_connections(app_) == 1;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(served);
  bool released = false;
  for (int i = 0; i < 800 && !released; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    released = gateway::active_gateway_connections(app_) == 0;
  }
  stop = true;
  // What did arrive is the reply's head and the start of the stream.
  std::string got(4096, '\0');
  long n = receive_some(fd, got.data(), got.size());
  platform::close_socket(fd);
  EXPECT_TRUE(released);
  ASSERT_GT(n, 12);
  EXPECT_EQ(got.substr(0, 15), "HTTP/1.1 200 OK");
}

// Bytes whose period (251) never lines up with a read or write size, so a piece lost,
// doubled or moved shows.
std::string patterned(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('!' + i % 251 % 90);
  return out;
}

// Request bodies that go out with the request's head and ones too large for that, and
// answers from one piece to many of the largest read: each crosses whole and in order.
TEST_F(GatewayForward, RequestAndAnswerBodiesCrossWhole) {
  struct Case {
    std::size_t request_padding;
    std::size_t answer_size;
  };
  // Under 64 KiB a body goes out with the head; above, after it.
  const Case cases[] = {{10, 1}, {60000, (256u << 10) + 1}, {70000, 4096}, {(1u << 20) + 3, (5u << 20) + 7}};
  std::string answer;
  upstream_.server.Post("/v1/messages", [&](const httplib::Request& req, httplib::Response& res) {
    upstream_.record(req);
    res.set_content(answer, "application/octet-stream");
  });
  std::string auth = use_provider(provider(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request_padding);
    answer = patterned(c.answer_size);
    const std::string padding = patterned(c.request_padding);
    const json body = {{"model", "opus"}, {"padding", padding}};
    Reply r = call(post("/claude-desktop/v1/messages", body.dump(), auth));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body == answer) << "answer of " << r.body.size() << " bytes, " << answer.size() << " sent";
    json forwarded = json::parse(upstream_.last().body, nullptr, false);
    ASSERT_TRUE(forwarded.is_object()) << upstream_.last().body.size();
    EXPECT_TRUE(forwarded.value("padding", "") == padding);
    EXPECT_EQ(forwarded.value("model", ""), "glm-4.6");
  }
}

// The gateway ends its reply once the provider's body has gone out whole: an answer written in
// several bursts (with its length announced, or chunked without one, or empty) still arrives
// whole and ends where the provider's ended, never at an earlier burst.
TEST_F(GatewayForward, AnswersInBurstsEndWhereTheProvidersEnded) {
  const std::string answer = patterned(3 * 70000 + 11);
  const std::size_t cuts[] = {1, 70000, 140001, answer.size()};
  auto bursts = [&](httplib::DataSink& sink) {
    std::size_t from = 0;
    for (std::size_t to : cuts) {
      // A pause between the bursts, so each reaches the gateway in a read of its own.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!sink.write(answer.data() + from, to - from)) return false;
      from = to;
    }
    return true;
  };
  std::string mode;
  upstream_.server.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    if (mode == "length") {
      res.set_content_provider(answer.size(), "application/octet-stream",
                               [&](size_t offset, size_t, httplib::DataSink& sink) { return offset == 0 && bursts(sink); });
    } else if (mode == "chunked") {
      res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
        const bool ok = bursts(sink);
        sink.done();
        return ok;
      });
    } else {
      res.set_content("", "application/octet-stream");
    }
  });
  std::string auth = use_provider(provider(""));
  for (const char* m : {"length", "chunked", "empty"}) {
    SCOPED_TRACE(m);
    mode = m;
    Reply r = call(post("/claude-desktop/v1/messages", R"({"model":"opus"})", auth));
    EXPECT_EQ(r.status, 200);
    const std::string& expected = mode == "empty" ? std::string() : answer;
    EXPECT_TRUE(r.body == expected) << "answer of " << r.body.size() << " bytes, " << expected.size() << " sent";
  }
}

// Loopback upstreams are reached straight, whatever proxies the environment names.
TEST_F(GatewayForward, LoopbackUpstreamIgnoresProxySettings) {
  upstream_.server.Post(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    upstream_.record(req);
    res.set_content("{}", "application/json");
  });
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(free_port());
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env_.set(name, nowhere);
  }
  env_.set("no_proxy", std::nullopt);
  env_.set("NO_PROXY", std::nullopt);
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    json p = provider("");
    p["baseUrl"] = "http://" + host + ":" + std::to_string(upstream_.port) + "/" + host;
    std::string auth = use_provider(p);
    Reply r = call(post("/claude-desktop/v1/messages", R"({"model":"opus"})", auth));
    EXPECT_EQ(r.status, 200) << host << " " << r.body;
    EXPECT_EQ(upstream_.last().path, "/" + host + "/v1/messages");
  }
}

// A proxy that accepts the tunnel and then fails: its "200 Connection established" is not
// the provider's answer, so the client gets the 502 of a failed call, not an empty 200.
TEST_F(GatewayForward, ProxyTunnelAnswerIsNotTakenForTheReply) {
  RawListener listener;
  ASSERT_NE(listener.port, 0);
  std::string connect_line;
  std::thread proxy([&] {
    Socket fd = listener.accept_within(std::chrono::seconds(10));
    if (!fd.valid()) return;
    std::string head;
    char buf[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      long n = receive_some(fd, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    connect_line = head.substr(0, head.find("\r\n"));
    send_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    platform::close_socket(fd);
  });
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(listener.port);
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) env_.set(name, proxy_url);
  env_.set("no_proxy", std::nullopt);
  env_.set("NO_PROXY", std::nullopt);
  // The name is only ever sent to the proxy above; nothing resolves or reaches it.
  std::string auth = use_provider(json{{"baseUrl", "https://relay.test/api"}, {"apiKey", "k"}, {"model", "m"}});
  Reply r = call(post("/claude-desktop/v1/messages", R"({"model":"opus"})", auth));
  proxy.join();
  EXPECT_EQ(connect_line, "CONNECT relay.test:443 HTTP/1.1");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.error_message().rfind("中转请求失败：", 0), 0u) << r.error_message();
}

TEST(UpstreamUrl, IncomingQueryIsEncodedSoItCannotBreakTheRequest) {
  json p = {{"baseUrl", "https://relay.example/api"}};
  auto url = gateway::upstream_messages_url(p, false, std::string("a=1 2\r\nX-Evil: 1#frag"));
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "https://relay.example/api/v1/messages?a=1%202%0D%0AX-Evil:%201%23frag");
  EXPECT_EQ(*gateway::upstream_messages_url(p, true, std::nullopt), "https://relay.example/api/v1/messages/count_tokens");
}

}  // namespace
}  // namespace corvane::testing
