#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "desktop_gateway/gateway_io.h"
#include "gateway_test_support.h"
#include "os/process_figures.h"
#include "platform/os.h"

namespace corvane::testing {
namespace {
using nlohmann::json;

json relay_provider() {
  return json{{"baseUrl", "https://relay.example/api"}, {"apiKey", "sk-test"}, {"model", "glm-4.6"},
              {"defaultHaiku", "glm-4.5-air"}};
}

std::string head_limit_request() {
  std::string start = "GET /claude-desktop/v1/models HTTP/1.1\r\nX: ";
  return start + std::string(65537 - start.size() - 4, 'a') + "\r\n\r\n";
}

class GatewayServer : public GatewayFixture {};

TEST_F(GatewayServer, StartStopAndStatus) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/claude-desktop";
  auto first = gateway::start_local_gateway(app_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, json({{"ok", true}, {"port", port_}, {"running", true}, {"url", url}}));
  auto second = gateway::start_local_gateway(app_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, json({{"ok", true}, {"port", port_}, {"running", true}}));
  EXPECT_EQ(to_json(gateway::local_gateway_status(app_)),
            json({{"configured", false}, {"port", port_}, {"running", true}, {"url", url}}));
  for (int i = 0; i < 2; ++i) {
    auto stopped = gateway::stop_local_gateway(app_);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, json({{"ok", true}, {"port", port_}, {"running", false}}));
  }
  EXPECT_FALSE(gateway::local_gateway_status(app_).running);
  EXPECT_FALSE(connect_local(port_).valid());
}

TEST_F(GatewayServer, PortHeldByAnotherProgram) {
  // Another program's listener, made the way a program of this system makes one.
  Socket other;
  ASSERT_FALSE(platform::listen_loopback(static_cast<std::uint16_t>(port_), 4, other));
  auto started = gateway::start_local_gateway(app_);
  platform::close_socket(other);
  ASSERT_FALSE(started);
  // The system's own text and code for a port in use (EADDRINUSE here, WSAEADDRINUSE on Windows).
  const std::error_code in_use(platform::is_windows() ? 10048 : 98, std::system_category());
  EXPECT_EQ(started.error(), "无法启动本地路由端口 " + std::to_string(port_) + "：" + platform::socket_error_text(in_use));
  EXPECT_NE(started.error().find(platform::is_windows() ? "(os error 10048)" : "Address already in use (os error 98)"),
            std::string::npos)
      << started.error();
  EXPECT_FALSE(gateway::local_gateway_status(app_).running);
}

TEST_F(GatewayServer, RestartRightAfterStopWithClosedConnections) {
  start();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call(get("/claude-desktop/v1/models", "")).status, 502);
  ASSERT_TRUE(gateway::stop_local_gateway(app_));
  start();
  EXPECT_EQ(call(get("/claude-desktop/v1/models", "")).status, 502);
}

TEST_F(GatewayServer, ListensOnLoopbackOnly) {
  start();
  // The system's table of TCP sockets: Linux's, which Wine's sockets are too.
  std::ifstream tcp("/proc/net/tcp");
  if (!tcp && platform::is_windows()) GTEST_SKIP() << "no /proc/net/tcp: a Windows system without Wine";
  std::string line;
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port_);
  std::vector<std::string> listeners;
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state;
    in >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 9 && local.substr(9) == port_hex) listeners.push_back(local.substr(0, 8));
  }
  ASSERT_EQ(listeners.size(), 1u);
  EXPECT_EQ(listeners[0], "0100007F");  // 127.0.0.1
}

TEST_F(GatewayServer, ErrorReplyBytes) {
  start();
  std::string raw = round_trip(port_, get("/claude-desktop/v1/models", ""));
  const std::string body =
      R"({"error":{"message":"尚未应用 Claude Desktop 模型配置，请在 Corvane 中重新应用。","type":"local_gateway_error"},"type":"error"})";
  EXPECT_EQ(raw, "HTTP/1.1 502 Bad Gateway\r\nContent-Type: application/json\r\nConnection: close\r\n"
                 "Cache-Control: no-store\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(GatewayServer, BadRequestsGet400WithTheReadersText) {
  start();
  Reply r = call("POST /claude-desktop/v1/messages HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.error_message(), "请使用 Content-Length 发送 JSON 请求");
  Reply big = call(head_limit_request());
  EXPECT_EQ(big.status, 400);
  EXPECT_EQ(big.error_message(), "请求头过大");
}

TEST_F(GatewayServer, Authentication) {
  start();
  std::string auth = use_provider(relay_provider());
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"", 401},
      {"Authorization: Bearer wrong\r\n", 401},
      {"Authorization: bearer " + token_ + "\r\n", 401},
      {"X-Api-Key: " + token_ + "x\r\n", 401},
      {auth, 200},
      {"x-api-key: " + token_ + "\r\n", 200},
      {"Authorization: Bearer wrong\r\nX-API-KEY: " + token_ + "\r\n", 200},
  };
  for (const auto& c : cases) {
    Reply r = call(get("/claude-desktop/v1/models", c.headers));
    EXPECT_EQ(r.status, c.status) << c.headers;
    if (c.status == 401) {
      EXPECT_EQ(r.error_message(), "本地网关鉴权失败，请在 Corvane 中重新应用 Desktop 配置。");
    }
  }
}

TEST_F(GatewayServer, ModelRoutes) {
  start();
  json provider = {{"baseUrl", "https://relay.example"}, {"apiKey", "k"}, {"model", "glm-4.6"}};
  std::string auth = use_provider(provider);
  Reply list = call(get("/claude-desktop/v1/models?limit=5", auth));
  ASSERT_EQ(list.status, 200);
  EXPECT_NE(list.head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  json expected = {{"has_more", false}, {"data", json::array()}};
  for (const char* id : {"claude-sonnet-4-6", "claude-opus-4-6", "claude-fable-5", "claude-haiku-4-5"}) {
    expected["data"].push_back(
        {{"created_at", "2024-01-01T00:00:00Z"}, {"display_name", "glm-4.6"}, {"id", id}, {"type", "model"}});
  }
  EXPECT_EQ(list.json(), expected);
  EXPECT_EQ(call(get("/claude-desktop/models", auth)).json(), expected);

  Reply one = call(get("/claude-desktop/v1/models/claude-opus-4-6", auth));
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.json(), expected["data"][1]);

  struct Case {
    std::string request;
    int status;
    const char* message;
  } cases[] = {
      {get("/claude-desktop/v1/models/claude-x", auth), 404, "模型不存在"},
      {get("/claude-desktop/v1/models/", auth), 404, "模型不存在"},
      {post("/claude-desktop/v1/models", "{}", auth), 404, "接口不存在"},
      {get("/claude-desktop/v1/messages", auth), 405, "请使用 POST"},
      {"PUT /claude-desktop/v1/messages/count_tokens HTTP/1.1\r\n" + auth + "\r\n", 405, "请使用 POST"},
      {post("/claude-desktop/v1/messages/", "{}", auth), 404, "接口不存在"},
      {get("/v1/models", auth), 404, "接口不存在"},
      {get("/Claude-desktop/v1/models", auth), 404, "接口不存在"},
      {post("/claude-desktop/v1/messages", "[1]", auth), 400, "请求必须是 JSON 对象"},
      {post("/claude-desktop/v1/messages", "{\"model\":\"\"}", auth), 400, "缺少模型名称"},
      {post("/claude-desktop/v1/messages", "{\"model\":3}", auth), 400, "缺少模型名称"},
  };
  for (const auto& c : cases) {
    Reply r = call(c.request);
    EXPECT_EQ(r.status, c.status) << c.request;
    EXPECT_EQ(r.error_message(), c.message) << c.request;
  }
}

TEST_F(GatewayServer, RouteProviderProblems) {
  start();
  std::string auth = use_provider(json{{"baseUrl", "https://relay.example"}, {"apiKey", "k"}});
  Reply empty = call(get("/claude-desktop/v1/models", auth));
  EXPECT_EQ(empty.status, 502);
  EXPECT_EQ(empty.error_message(), "请先在模型配置里选择至少一个模型。");
  std::string bad = use_provider(json{{"baseUrl", "http://relay.example"}, {"apiKey", "k"}, {"model", "m"}});
  Reply plain_http = call(post("/claude-desktop/v1/messages", "{\"model\":\"claude-opus-4-6\"}", bad));
  EXPECT_EQ(plain_http.status, 502);
  EXPECT_EQ(plain_http.error_message(), "Gateway 需要 HTTPS 地址；本机测试可使用 localhost/127.0.0.1 的 HTTP 地址。");
  std::string untiered = use_provider(json{{"baseUrl", "https://relay.example"}, {"apiKey", "k"}, {"defaultOpus", "o"}});
  Reply no_tier = call(post("/claude-desktop/v1/messages", "{\"model\":\"claude-haiku-4-5\"}", untiered));
  EXPECT_EQ(no_tier.status, 400);
  EXPECT_EQ(no_tier.error_message(), "该档位未配置模型，请在 Corvane 中选择主模型或补充档位映射。");
  // A file that is not a provider record reads as "not applied", before authentication.
  write_file(route_provider_path(), "{\"baseUrl\": 5}");
  Reply broken = call(get("/claude-desktop/v1/models", ""));
  EXPECT_EQ(broken.status, 502);
  EXPECT_EQ(broken.error_message(), "尚未应用 Claude Desktop 模型配置，请在 Corvane 中重新应用。");
}

TEST_F(GatewayServer, RouteProviderCredentialsAreProtectedAtRest) {
  json provider = relay_provider();
  use_provider(provider);
  std::string stored = read_file(route_provider_path());
  EXPECT_EQ(stored.find("sk-test"), std::string::npos);
  auto back = read_route_provider();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->api_key, "sk-test");
  // A plain value written by an older version still reads.
  write_file(route_provider_path(), provider.dump());
  EXPECT_EQ(read_route_provider()->api_key, "sk-test");
}

TEST_F(GatewayServer, SilentPeerGets400WithTheTimeOutText) {
  settings().desktop.socket_timeout = std::chrono::milliseconds(300);
  start();
  Socket fd = connect_local(port_);
  ASSERT_TRUE(fd.valid());
  Reply r = parse_reply(read_all(fd));
  platform::close_socket(fd);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.error_message(), gateway::timeout_text());
}

// Waits (up to 10 s) until the count reads `want`; answers the last reading.
std::size_t await_count(std::size_t (*count)(const AppHandle&), const AppHandle& app, std::size_t want) {
  std::size_t now = count(app);
  for (int i = 0; i < 1000 && now != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = count(app);
  }
  return now;
}

TEST_F(GatewayServer, ConnectionsOverTheCapGet503AtOnce) {
  settings().desktop.max_connections = 2;
  start();
  std::string auth = use_provider(relay_provider());
  // Two callers with the token hold their slots while their announced bodies are awaited.
  Socket held[2];
  for (Socket& fd : held) {
    fd = connect_local(port_);
    send_all(fd, "POST /claude-desktop/v1/messages HTTP/1.1\r\n" + auth + "Content-Length: 10\r\n\r\n");
  }
  ASSERT_EQ(await_count(gateway::active_gateway_connections, app_, 2), 2u);
  Reply r = call(get("/claude-desktop/v1/models", auth));
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.error_message(), "本地网关连接过多，请稍后重试");
  for (Socket& fd : held) platform::close_socket(fd);
  ASSERT_EQ(await_count(gateway::active_gateway_connections, app_, 0), 0u);
  EXPECT_EQ(call(get("/claude-desktop/v1/models", auth)).status, 200);
}

// Peers that never finish their head keep to a share of their own (64 by default): more of
// them than the cap of 1,024 leave a caller with the token answered at once. A full share
// gives way to the newcomer: its oldest member is answered 503 and closed.
TEST_F(GatewayServer, PeersWithoutAWholeHeadCannotTakeTheSlotsOfCallersWithTheToken) {
  const std::size_t share = settings().desktop.max_unchecked_connections;
  ASSERT_EQ(share, 64u);
  ASSERT_EQ(settings().desktop.max_connections, 1024u);
  if (!allow_open_descriptors(4096)) GTEST_SKIP() << "fewer than 4096 descriptors may be open";
  start();
  std::string auth = use_provider(relay_provider());
  struct Case {
    const char* name;
    std::string sent;
    std::size_t peers;
  };
  const Case cases[] = {{"silent", "", 1030}, {"half a head", "GET /claude-desktop", 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Socket> peers;
    for (std::size_t i = 0; i < c.peers; ++i) {
      Socket fd = connect_local(port_);
      ASSERT_TRUE(fd.valid());
      if (!c.sent.empty()) send_all(fd, c.sent);
      peers.push_back(fd);
    }
    // All but the newest 64 were pushed out of the share, oldest first, each with a 503.
    const std::size_t pushed_out = c.peers - share;
    for (std::size_t i = 0; i < pushed_out; ++i) {
      Reply out = parse_reply(read_all(peers[i]));
      ASSERT_EQ(out.status, 503) << "peer " << i;
      ASSERT_EQ(out.error_message(), "本地网关连接过多，请稍后重试");
    }
    EXPECT_EQ(gateway::unchecked_gateway_connections(app_), share);
    EXPECT_EQ(gateway::active_gateway_connections(app_), 0u);

    Reply served = call(get("/claude-desktop/v1/models", auth));
    EXPECT_EQ(served.status, 200);
    // The caller took the place of the oldest peer left; the others are still open and unanswered.
    EXPECT_EQ(parse_reply(read_all(peers[pushed_out])).status, 503);
    EXPECT_EQ(gateway::unchecked_gateway_connections(app_), share - 1);
    char byte;
    for (std::size_t i = pushed_out + 1; i < peers.size(); ++i) {
      std::size_t got = 0;
      const std::error_code read = platform::receive(peers[i], &byte, 1, true, got);
      ASSERT_TRUE(read) << "peer " << i;
      ASSERT_TRUE(platform::would_block(read)) << platform::socket_error_text(read);
    }
    for (Socket& fd : peers) platform::close_socket(fd);
    ASSERT_EQ(await_count(gateway::unchecked_gateway_connections, app_, 0), 0u);
  }
}

// Strangers announcing large bodies are refused after the head: the gateway never takes
// their bytes in, so its memory stays flat however much they announce.
TEST_F(GatewayServer, TokenlessCallersAnnouncingLargeBodiesAreRefusedUnread) {
  constexpr int kCallers = 32;
  constexpr std::size_t kAnnounced = 63u << 20;
  start();
  (void)use_provider(relay_provider());
  // Once with a valid token first, so the lazily made parts of the server exist at idle.
  EXPECT_EQ(call(get("/claude-desktop/v1/models", "Authorization: Bearer " + token_ + "\r\n")).status, 200);
  PeakResidentSize peak_size;
  const std::size_t idle = peak_size.at_start();
  ASSERT_GT(idle, 0u);

  std::vector<std::size_t> sent(kCallers, 0);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      Socket fd = connect_local(port_, std::chrono::seconds(5));
      if (!fd.valid()) return;
      send_all(fd, "POST /claude-desktop/v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                       std::to_string(kAnnounced) + "\r\n\r\n");
      const std::string piece(1 << 16, '{');
      while (sent[i] < kAnnounced) {
        std::size_t n = 0;
        if (platform::send_some(fd, piece.data(), std::min(piece.size(), kAnnounced - sent[i]), false, n) || n == 0) break;
        sent[i] += n;
      }
      platform::close_socket(fd);
    });
  }
  for (auto& t : callers) t.join();
  const std::size_t peak = peak_size.peak();
  EXPECT_LT(peak - std::min(peak, idle), std::size_t{64} << 20) << "idle " << idle << " peak " << peak;
  for (int i = 0; i < kCallers; ++i) EXPECT_LT(sent[i], kAnnounced) << "caller " << i << " had its whole body taken";
}

// An unauthenticated caller hears 401 while it still holds back its body.
TEST_F(GatewayServer, TheTokenIsCheckedBeforeTheBodyArrives) {
  start();
  (void)use_provider(relay_provider());
  Socket fd = connect_local(port_);
  ASSERT_TRUE(fd.valid());
  send_all(fd, "POST /claude-desktop/v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{");
  Reply r = parse_reply(read_all(fd));
  platform::close_socket(fd);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.error_message(), "本地网关鉴权失败，请在 Corvane 中重新应用 Desktop 配置。");
}

// Requests through the whole server, mutated at random: each gets an answer or a close.
TEST_F(GatewayServer, MutatedRequestsAlwaysEndInAnAnswerOrAClose) {
  settings().desktop.socket_timeout = std::chrono::milliseconds(500);
  start();
  // A mutation can leave a valid call: it may only ever go to a closed port on this machine.
  json provider = relay_provider();
  provider["baseUrl"] = "http://127.0.0.1:" + std::to_string(free_port());
  std::string auth = use_provider(provider);
  const std::string seed = post("/claude-desktop/v1/messages", "{\"model\":\"claude-opus-4-6\"}", auth);
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::string s = seed;
    for (int e = 0; e < 3; ++e) s[rng() % s.size()] = static_cast<char>(rng() % 256);
    Socket fd = connect_local(port_);
    ASSERT_TRUE(fd.valid());
    send_all(fd, s);
    platform::shutdown_socket(fd, platform::ShutdownHow::Write);
    std::string raw = read_all(fd);
    platform::close_socket(fd);
    if (!raw.empty()) {
      EXPECT_EQ(raw.rfind("HTTP/1.1 ", 0), 0u) << raw.substr(0, 40);
    }
  }
  EXPECT_EQ(call(get("/claude-desktop/v1/models", auth)).status, 200);
}

}  // namespace
}  // namespace corvane::testing
