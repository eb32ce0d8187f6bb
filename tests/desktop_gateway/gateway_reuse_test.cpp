// Kept upstream connections and the cached route provider: what may be reused, and when a
// change or a closed connection must be noticed.
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "desktop/desktop_config.h"
#include "desktop_gateway/upstream_pool.h"
#include "lib/common/text.h"
#include "platform/files.h"
#include "models/credentials.h"
#include "gateway_test_support.h"
#include "support/credential_protection.h"

namespace corvane::testing {
namespace {
using nlohmann::json;

// An upstream that keeps connections open and notes the peer port of every request.
struct PortRecorder {
  LocalServer local;
  std::mutex mutex;
  std::vector<int> ports;
  std::vector<std::string> models;

  explicit PortRecorder(bool tls = false) : local(tls) {}
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    ports.push_back(req.remote_port);
    models.push_back(json::parse(req.body, nullptr, false).value("model", ""));
  }
  std::vector<int> seen_ports() {
    std::lock_guard lock(mutex);
    return ports;
  }
};

// What the hand-made upstream does with one request: send `reply` (if any), then close the
// connection when `close` is set.
struct RawAnswer {
  std::string reply;
  bool close = false;
};

// A hand-made upstream serving one connection at a time, each request as `answer` says. It
// counts the requests that reached it in full, the connections and those it closed.
struct RawUpstream {
  RawListener listener;
  int port = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<int> requests{0};
  std::atomic<int> connections{0};
  std::atomic<int> closed{0};
  std::function<RawAnswer(int request_number)> answer;

  explicit RawUpstream(std::function<RawAnswer(int)> a) : port(listener.port), answer(std::move(a)) {
    thread = std::thread([this] { run(); });
  }
  ~RawUpstream() {
    stopping = true;
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  void run() {
    while (!stopping) {
      Socket fd = listener.accept_within(std::chrono::milliseconds(100));
      if (!fd.valid()) continue;
      ++connections;
      (void)platform::set_timeouts(fd, std::chrono::seconds(5));
      serve(fd);
      platform::close_socket(fd);
      ++closed;
    }
  }
  // One connection at a time, requests in order, until an answer says close.
  void serve(Socket fd) {
    std::string buffer;
    while (!stopping) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!read_more(fd, buffer)) return;
      }
      std::string head = ascii_lower(buffer.substr(0, end));
      std::size_t length = 0;
      if (auto p = head.find("content-length:"); p != std::string::npos) length = std::stoul(head.substr(p + 15));
      while (buffer.size() < end + 4 + length) {
        if (!read_more(fd, buffer)) return;
      }
      buffer.erase(0, end + 4 + length);
      RawAnswer a = answer(++requests);
      send_all(fd, a.reply);
      if (a.close) return;
    }
  }
  static bool read_more(Socket fd, std::string& buffer) {
    char piece[4096];
    long n = receive_some(fd, piece, sizeof piece);
    if (n <= 0) return false;
    buffer.append(piece, static_cast<std::size_t>(n));
    return true;
  }
};

std::string kept_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

class GatewayReuse : public GatewayFixture {
 protected:
  void SetUp() override {
    GatewayFixture::SetUp();
    start();
  }
  json provider(const std::string& base) { return json{{"baseUrl", base}, {"apiKey", "sk-up"}, {"model", "glm-4.6"}}; }
  Reply message(const std::string& auth) { return call(post("/claude-desktop/v1/messages", R"({"model":"opus"})", auth)); }
  // The upstream records every call and answers an empty object.
  static void serve_and_record(PortRecorder& up) {
    up.local.server().Post("/v1/messages", [&up](const httplib::Request& req, httplib::Response& res) {
      up.record(req);
      res.set_content("{}", "application/json");
    });
    up.local.start();
  }
  std::size_t idle_upstreams() { return gateway::idle_upstream_count(app_.gateway->serving->upstreams); }
};

TEST_F(GatewayReuse, SequentialCallsShareOneConnectionAndConcurrentOnesNever) {
  PortRecorder up;
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;
  bool hold = true;
  up.local.server().Post("/v1/messages", [&](const httplib::Request& req, httplib::Response& res) {
    up.record(req);
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    // While holding, each call waits until a second one is in flight at the same time.
    if (hold) cv.wait_for(lock, std::chrono::seconds(5), [&] { return waiting >= 2; });
    res.set_content("{}", "application/json");
  });
  up.local.start();
  std::string auth = use_provider(provider("http://127.0.0.1:" + std::to_string(up.local.port())));

  Reply first, second;
  std::thread a([&] { first = message(auth); });
  std::thread b([&] { second = message(auth); });
  a.join();
  b.join();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 200);
  {
    std::lock_guard lock(m);
    hold = false;
  }
  EXPECT_EQ(message(auth).status, 200);
  EXPECT_EQ(message(auth).status, 200);

  auto ports = up.seen_ports();
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_NE(ports[0], ports[1]) << "two calls at once went over one connection";
  const std::set<int> concurrent = {ports[0], ports[1]};
  EXPECT_TRUE(concurrent.count(ports[2]) == 1) << "a kept connection was not reused";
  EXPECT_EQ(ports[3], ports[2]);
}

int g_handshakes = 0;
std::mutex g_handshake_mutex;

void count_handshake(const SSL*, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_DONE) != 0) {
    std::lock_guard lock(g_handshake_mutex);
    ++g_handshakes;
  }
}

TEST_F(GatewayReuse, AKeptHttpsConnectionSkipsTheHandshake) {
  PortRecorder up(true);
  auto& tls = static_cast<httplib::SSLServer&>(up.local.server());
  SSL_CTX_set_info_callback(tls.ssl_context(), &count_handshake);
  {
    std::lock_guard lock(g_handshake_mutex);
    g_handshakes = 0;
  }
  serve_and_record(up);
  struct Trust {
    std::string saved = settings().common.test_tls_trust_file;
    Trust() { settings().common.test_tls_trust_file = test_ca().ca_cert.string(); }
    ~Trust() { settings().common.test_tls_trust_file = saved; }
  } trust;
  // By name: Windows' TLS (Schannel) checks a certificate's DNS names, never its IP addresses.
  std::string auth = use_provider(provider("https://localhost:" + std::to_string(up.local.port())));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(message(auth).status, 200) << i;

  auto ports = up.seen_ports();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[1], ports[0]);
  EXPECT_EQ(ports[2], ports[0]);
  std::lock_guard lock(g_handshake_mutex);
  EXPECT_EQ(g_handshakes, 1);
}

// A kept client carries every call's own credential, scheme and forwarded headers, never those
// of the call before it on the same connection.
TEST_F(GatewayReuse, AKeptClientSendsEachCallsOwnCredentialAndHeaders) {
  struct Seen {
    int port = 0;
    std::optional<std::string> authorization, x_api_key, beta;
  };
  std::mutex m;
  std::vector<Seen> seen;
  LocalServer up(false);
  up.server().Post("/v1/messages", [&](const httplib::Request& req, httplib::Response& res) {
    auto header = [&](const char* name) {
      return req.has_header(name) ? std::optional<std::string>(req.get_header_value(name)) : std::nullopt;
    };
    std::lock_guard lock(m);
    seen.push_back({req.remote_port, header("authorization"), header("x-api-key"), header("anthropic-beta")});
    res.set_content("{}", "application/json");
  });
  up.start();
  const std::string base = "http://127.0.0.1:" + std::to_string(up.port());
  struct Step {
    const char* key;
    const char* scheme;
    const char* beta;  // sent by the caller, and so forwarded
    const char* authorization;
    const char* x_api_key;
  };
  // Five calls: as many as the test server answers on one connection.
  const Step steps[] = {
      {"sk-one", "", nullptr, "Bearer sk-one", nullptr},
      {"sk-two", "", nullptr, "Bearer sk-two", nullptr},
      {"sk-two", "x-api-key", "tools-1", nullptr, "sk-two"},
      {"sk-two", "x-api-key", nullptr, nullptr, "sk-two"},
      {"sk-one", "bearer", "tools-2", "Bearer sk-one", nullptr},
  };
  auto text = [](const char* s) { return s != nullptr ? std::optional<std::string>(s) : std::nullopt; };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(i);
    json p = {{"baseUrl", base}, {"apiKey", step.key}, {"model", "glm-4.6"}};
    if (*step.scheme != '\0') p["authScheme"] = step.scheme;
    std::string headers = use_provider(p);
    if (step.beta != nullptr) headers += std::string("anthropic-beta: ") + step.beta + "\r\n";
    ASSERT_EQ(message(headers).status, 200);
    std::lock_guard lock(m);
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen[i].authorization, text(step.authorization));
    EXPECT_EQ(seen[i].x_api_key, text(step.x_api_key));
    EXPECT_EQ(seen[i].beta, text(step.beta));
    EXPECT_EQ(seen[i].port, seen[0].port) << "the kept connection was not reused";
  }
}

// A kept client follows a changed connection setting at its next call: with the provider's
// address sent elsewhere, the call goes there and not over the connection kept from before,
// and back once the setting is gone.
TEST_F(GatewayReuse, AKeptClientFollowsAChangedConnectToSetting) {
  PortRecorder first, second;
  serve_and_record(first);
  serve_and_record(second);
  const std::string origin = "127.0.0.1:" + std::to_string(first.local.port());
  std::string auth = use_provider(provider("http://" + origin));
  const auto saved = settings().common.test_connect_to;
  struct Step {
    bool elsewhere;
    std::size_t first_calls, second_calls;
  };
  const Step steps[] = {{false, 1, 0}, {false, 2, 0}, {true, 2, 1}, {true, 2, 2}, {false, 3, 2}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    settings().common.test_connect_to.clear();
    if (steps[i].elsewhere) {
      settings().common.test_connect_to = {origin + ":127.0.0.1:" + std::to_string(second.local.port())};
    }
    EXPECT_EQ(message(auth).status, 200);
    EXPECT_EQ(first.seen_ports().size(), steps[i].first_calls);
    EXPECT_EQ(second.seen_ports().size(), steps[i].second_calls);
  }
  settings().common.test_connect_to = saved;
}

// While one call waits on its provider (for the answer on a kept connection, or for a new
// connection's TLS handshake), the gateway still accepts and answers other callers.
TEST_F(GatewayReuse, ACallWaitingOnItsProviderHoldsUpNoOtherCaller) {
  settings().desktop.upstream_connect_timeout = std::chrono::seconds(60);
  for (const bool handshake : {false, true}) {
    SCOPED_TRACE(handshake ? "handshake" : "answer");
    std::mutex m;
    std::condition_variable cv;
    bool arrived = false, released = false;
    LocalServer answering(false);
    answering.server().Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(m);
      arrived = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
      res.set_content("{}", "application/json");
    });
    answering.start();
    RawListener silent;  // takes the connection and never answers the handshake
    std::string auth = use_provider(provider(handshake ? "https://localhost:" + std::to_string(silent.port)
                                                       : "http://127.0.0.1:" + std::to_string(answering.port())));
    Reply first;
    std::atomic<bool> first_done{false};
    std::thread waiting([&] {
      first = message(auth);
      first_done = true;
    });
    Socket held;
    if (handshake) {
      held = silent.accept_within(std::chrono::seconds(10));
      EXPECT_TRUE(held.valid()) << "the call never reached the provider";
    } else {
      std::unique_lock lock(m);
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived; }))
          << "the call never reached the provider";
    }
    // Answered by the gateway alone, while the first call still waits on its provider.
    Reply other = call(get("/claude-desktop/v1/models", auth));
    EXPECT_EQ(other.status, 200);
    EXPECT_FALSE(first_done.load()) << "the first call ended before the other caller was answered";
    {
      std::lock_guard lock(m);
      released = true;
    }
    cv.notify_all();
    platform::close_socket(held);
    waiting.join();
    EXPECT_EQ(first.status, handshake ? 502 : 200) << first.body;
  }
}

TEST_F(GatewayReuse, AProviderThatClosedTheKeptConnectionDoesNotFailTheNextCall) {
  // Each reply promises a kept connection; the provider closes it right after all the same,
  // as one with a short keep-alive limit does once the connection is idle.
  RawUpstream up([](int) { return RawAnswer{kept_reply(R"({"ok":true})"), true}; });
  std::string auth = use_provider(provider(up.base()));
  ASSERT_EQ(message(auth).status, 200);
  EXPECT_EQ(idle_upstreams(), 1u);
  for (int i = 0; i < 400 && up.closed.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(up.closed.load(), 1);
  Reply again = message(auth);
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body, R"({"ok":true})");
  EXPECT_EQ(up.requests.load(), 2);
  EXPECT_EQ(up.connections.load(), 2);
}

TEST_F(GatewayReuse, ARequestTheProviderTookIsNeverSentTwice) {
  // The second request arrives on the kept connection in full; the provider then closes
  // without a reply. A retry would hand the provider the same message a second time.
  RawUpstream up([](int n) { return n == 1 ? RawAnswer{kept_reply("{}")} : RawAnswer{"", true}; });
  std::string auth = use_provider(provider(up.base()));
  EXPECT_EQ(message(auth).status, 200);
  Reply second = message(auth);
  EXPECT_EQ(second.status, 502);
  EXPECT_EQ(second.error_message().rfind("中转请求失败：", 0), 0u) << second.error_message();
  EXPECT_EQ(up.requests.load(), 2);
}

// The same for a request too large to go out with its head, which curl writes after it and
// could write again by itself.
TEST_F(GatewayReuse, ALargeRequestTheProviderTookIsNeverSentTwice) {
  RawUpstream up([](int n) { return n == 1 ? RawAnswer{kept_reply("{}")} : RawAnswer{"", true}; });
  std::string auth = use_provider(provider(up.base()));
  const std::string large = json{{"model", "opus"}, {"padding", std::string(300u << 10, 'p')}}.dump();
  EXPECT_EQ(call(post("/claude-desktop/v1/messages", large, auth)).status, 200);
  Reply second = call(post("/claude-desktop/v1/messages", large, auth));
  EXPECT_EQ(second.status, 502);
  EXPECT_EQ(second.error_message().rfind("中转请求失败：", 0), 0u) << second.error_message();
  EXPECT_EQ(up.requests.load(), 2);
}

TEST_F(GatewayReuse, IdleConnectionsCloseAfterTheSetting) {
  settings().desktop.upstream_idle_timeout = std::chrono::milliseconds(200);
  PortRecorder up;
  serve_and_record(up);
  std::string auth = use_provider(provider("http://127.0.0.1:" + std::to_string(up.local.port())));
  ASSERT_EQ(message(auth).status, 200);
  EXPECT_EQ(idle_upstreams(), 1u);
  for (int i = 0; i < 200 && idle_upstreams() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(idle_upstreams(), 0u) << "the idle connection was kept past its limit";
  ASSERT_EQ(message(auth).status, 200);
  auto ports = up.seen_ports();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[1], ports[0]);
}

// The route-provider file rewritten in place with a record of the same size, its time set
// back into the same second: only the nanoseconds tell the two apart.
TEST_F(GatewayReuse, ARouteProviderChangedWithinTheSameSecondIsUsedAtOnce) {
  PortRecorder up;
  serve_and_record(up);
  const std::string base = "http://127.0.0.1:" + std::to_string(up.local.port());
  json first = {{"apiKey", "sk-up"}, {"baseUrl", base}, {"model", "model-a"}};
  json second = first;
  second["model"] = "model-b";
  const auto path = route_provider_path();
  write_file(path, first.dump());
  std::string auth = "Authorization: Bearer " + local_gateway_token(first) + "\r\n";
  ASSERT_EQ(message(auth).status, 200);

  std::error_code ec;
  const platform::FileInfo before = platform::path_info(path, ec);
  ASSERT_FALSE(ec) << ec.message();
  const auto written = std::filesystem::last_write_time(path);
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);  // the same file
    out << second.dump();
  }
  // The time set back into its own second, a moment later within it (whole seconds where the
  // system's call takes no finer time).
  const auto second_start = std::chrono::floor<std::chrono::seconds>(written);
  std::filesystem::last_write_time(
      path, second_start + (written - second_start + std::chrono::nanoseconds(1)) % std::chrono::seconds(1));
  const platform::FileInfo after = platform::path_info(path, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(after.file_id, before.file_id);
  ASSERT_EQ(after.size, before.size);
  ASSERT_EQ(after.modified_ns / 1'000'000'000, before.modified_ns / 1'000'000'000);

  ASSERT_EQ(message(auth).status, 200);
  std::lock_guard lock(up.mutex);
  EXPECT_EQ(up.models, (std::vector<std::string>{"model-a", "model-b"}));
}

// A changed credential key makes the stored credential read differently, and with it the
// local token: the next request must see that, though the route-provider file did not change.
TEST_F(GatewayReuse, AChangedKeyFileIsNoticedAtTheNextRequest) {
  CORVANE_SKIP_WHERE_THE_SYSTEM_PROTECTS_CREDENTIALS();
  PortRecorder up;
  serve_and_record(up);
  std::string auth = use_provider(provider("http://127.0.0.1:" + std::to_string(up.local.port())));
  ASSERT_EQ(message(auth).status, 200);
  auto key = models::credential_key_path();
  ASSERT_TRUE(key);
  std::filesystem::remove(*key);
  // Without its key the protected credential reads as empty, so the old token no longer passes.
  Reply r = message(auth);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.error_message(), "本地网关鉴权失败，请在 Corvane 中重新应用 Desktop 配置。");
  std::lock_guard lock(up.mutex);
  EXPECT_EQ(up.models.size(), 1u);
}

}  // namespace
}  // namespace corvane::testing
