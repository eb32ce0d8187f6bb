// Side-by-side latency and streaming throughput: the same local upstream reached directly,
// through the local gateway (in this process, production code) and through nginx; then the
// same over an HTTPS upstream, the delay of server-sent events through the gateway, and the
// gateway's latency while 500 idle connections are held open.
//
//   gateway_bench NGINX_PORT UPSTREAM_PORT NGINX_TLS_PORT TLS_UPSTREAM_PORT CERT_DIR [REQUESTS] [STREAM_MIB]
//
// The upstreams are started here (nginx is configured for them by the script); they serve
// connections on waiting threads and keep them open unless the request asks to close. Clients
// use a new connection for every request (the gateway serves one request per connection).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/desktop_config.h"
#include "desktop/tier_rules.h"
#include "desktop_gateway/gateway_server.h"
#include "desktop_gateway/gateway_state.h"
#include "lib/app_handle.h"
#include "lib/common/settings.h"
#include "platform/os.h"

using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// Plays both ends of the measurement in one process: detached threads act as the upstreams, while
// main sends blocking requests from a single client thread. The plain and TLS upstreams share one
// serving routine, which picks its answer by looking for markers in the request body: timed
// events, a long stream or a short JSON reply. The client reads each answer until the connection
// closes, so every request asks for that. main measures the plain paths first and then switches
// the route provider to the HTTPS upstream, so the order of its sections matters. This size is set
// before the upstream threads start, as they read it without a lock.
std::size_t g_stream_bytes = 256u << 20;
// Created in main before the TLS listener starts, then shared by its workers, each of which makes
// its own SSL object from it.
SSL_CTX* g_tls = nullptr;

// Upstream and client share this steady clock within one process, so a time written into an event
// can be subtracted directly from the time of its arrival.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Returns a socket that is already listening on loopback, so clients may connect before a thread
// accepts: they wait in the backlog. A failed bind or listen ends the program, as nothing can be
// measured without the upstream.
int listen_on(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1024) != 0) {
    std::perror("upstream bind");
    std::exit(1);
  }
  return fd;
}

// Repeats after partial sends and stops at the first error. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of a SIGPIPE that would end the process.
void send_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// One upstream connection, plain or TLS.
struct Io {
  // A null ssl selects the plain calls. The struct does not own either handle; the serving routine
  // closes both.
  int fd = -1;
  SSL* ssl = nullptr;
  // A result of zero or less means that no more data will come, whether the peer closed or an
  // error occurred.
  ssize_t read(char* p, std::size_t n) {
    if (ssl == nullptr) return ::recv(fd, p, n, 0);
    int r = SSL_read(ssl, p, static_cast<int>(n));
    return r > 0 ? r : -1;
  }
  bool write(const char* p, std::size_t n) {
    if (ssl == nullptr) {
      send_all(fd, p, n);
      return true;
    }
    while (n > 0) {
      // Capped at 1 MiB per call, so that the length fits the int SSL_write takes.
      int w = SSL_write(ssl, p, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  bool write(const std::string& s) { return write(s.data(), s.size()); }
};

// Serves requests on one connection until it closes or a request asks to close.
void serve(int fd, bool tls) {
  // Replies and timed events are small writes; with Nagle's algorithm on, the kernel could hold
  // them back and add to the measured delays.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Io io{fd, nullptr};
  if (tls) {
    io.ssl = SSL_new(g_tls);
    SSL_set_fd(io.ssl, fd);
    // A failed handshake ends this connection only; the worker goes back for the next one.
    if (SSL_accept(io.ssl) != 1) {
      SSL_free(io.ssl);
      ::close(fd);
      return;
    }
  }
  std::string buf;
  char tmp[16384];
  // Reads until `enough()` holds; false when the connection ended first.
  auto fill = [&](auto enough) {
    // Tests before reading, so a request already in the buffer is handled without waiting on the
    // socket.
    while (!enough()) {
      ssize_t n = io.read(tmp, sizeof tmp);
      if (n <= 0) return false;
      buf.append(tmp, static_cast<std::size_t>(n));
    }
    return true;
  };
  while (true) {
    std::size_t head_end = std::string::npos;
    // The test also records where the head ends, which the lines below rely on.
    if (!fill([&] { return (head_end = buf.find("\r\n\r\n")) != std::string::npos; })) break;
    std::string head = buf.substr(0, head_end);
    // Header names may come in any case, and a proxy may rewrite them. This lowers a copy of the
    // head and leaves the body untouched.
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t length = 0;
    // 15 is the length of "content-length:", and strtoul skips the space after it. Without the
    // header the body counts as empty.
    if (auto p = head.find("content-length:"); p != std::string::npos) length = std::strtoul(head.c_str() + p + 15, nullptr, 10);
    if (!fill([&] { return buf.size() >= head_end + 4 + length; })) break;
    const std::string body = buf.substr(head_end + 4, length);
    // Removes just this request and keeps what follows for the next turn. With the blank line at
    // 100 and a length of 20, 124 bytes go.
    buf.erase(0, head_end + 4 + length);
    const bool close_after = head.find("connection: close") != std::string::npos || head.find("http/1.0") != std::string::npos;
    const std::string connection = close_after ? "Connection: close\r\n" : "";

    // Tested before the stream marker, so a body with both gets events. The number starts 6
    // characters after the marker: "sse":2000 gives 2000 events.
    if (auto p = body.find("\"sse\":"); p != std::string::npos) {
      // Server-sent events, 1 ms apart, each carrying the time it was written.
      const int events = std::atoi(body.c_str() + p + 6);
      if (!io.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n")) break;
      for (int i = 0; i < events; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::string event = "event: ping\ndata: " + std::to_string(now_ns()) + "\n\n";
        if (!io.write(event)) break;
      }
      // The event reply has no Content-Length, so closing the connection is what marks its end.
      break;
    }
    if (body.find("\"stream\":true") != std::string::npos) {
      std::string h = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                      std::to_string(g_stream_bytes) + "\r\n" + connection + "\r\n";
      if (!io.write(h)) break;
      // Built once and shared read-only by all workers, so filling it does not count in each
      // stream.
      static const std::string chunk(1 << 16, 'x');
      bool ok = true;
      // The default 256 MiB takes 4096 writes of 64 KiB. A failed write stops the loop and then
      // drops the connection.
      for (std::size_t left = g_stream_bytes; left > 0 && ok;) {
        std::size_t n = std::min(left, chunk.size());
        ok = io.write(chunk.data(), n);
        left -= n;
      }
      if (!ok) break;
    } else {
      static const std::string reply_body =
          R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text","text":"hello"}],"model":"m","usage":{"input_tokens":3,"output_tokens":1}})";
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(reply_body.size()) + "\r\n" + connection + "\r\n" + reply_body;
      if (!io.write(reply)) break;
    }
    if (close_after) break;
  }
  // The TLS close notice must go out while the socket can still send, so it comes before the write
  // side is shut.
  if (io.ssl != nullptr) {
    SSL_shutdown(io.ssl);
    SSL_free(io.ssl);
  }
  ::shutdown(fd, SHUT_WR);
  // Reads until the peer closes too. Closing with unread input could reset the connection and cost
  // the client the end of its reply.
  while (::recv(fd, tmp, sizeof tmp, 0) > 0) {
  }
  ::close(fd);
}

// Accepted connections go to threads that are already waiting, as in a real server: a new
// connection costs the upstream an accept, not a thread.
struct Accepted {
  // Guards the queue below, which the accepting thread fills and the workers empty.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<int> fds;
};

// Does not return, so it runs on a detached thread of its own. Each of the 64 workers stays with
// one connection until that ends; a 65th open connection, kept ones included, waits in the queue.
void upstream_loop(int lfd, bool tls) {
  // Shared ownership gives each detached worker its own hold on the queue.
  auto queue = std::make_shared<Accepted>();
  for (int i = 0; i < 64; ++i) {
    std::thread([queue, tls] {
      while (true) {
        int fd;
        {
          std::unique_lock lock(queue->mutex);
          // The predicate covers spurious wake-ups and connections queued before this worker began
          // to wait.
          queue->ready.wait(lock, [&] { return !queue->fds.empty(); });
          fd = queue->fds.front();
          queue->fds.pop_front();
        }
        // Runs after the lock is released; otherwise one connection would block the other workers
        // and the accepting thread.
        serve(fd, tls);
      }
    }).detach();
  }
  while (true) {
    int fd = ::accept(lfd, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(queue->mutex);
    queue->fds.push_back(fd);
    queue->ready.notify_one();
  }
}

// Returns a connected socket that the caller must close, or -1.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A read that gets nothing for 30 seconds fails, so a stalled server ends the exchange instead
  // of hanging the run.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One exchange; answers the bytes received (0 on failure) and checks the status.
std::size_t exchange(int port, const std::string& request, bool* ok) {
  int fd = connect_to(port);
  if (fd < 0) {
    *ok = false;
    return 0;
  }
  send_all(fd, request.data(), request.size());
  // Kept between calls, so that allocating it does not count in every timed exchange.
  static thread_local std::vector<char> buf(1 << 16);
  std::size_t total = 0;
  bool first = true;
  // Goes on until the server closes, which is why the requests carry "Connection: close". A server
  // that kept the connection open would add its idle time to the sample.
  while (true) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    // The status is judged from the first piece alone, which must hold at least the 12 characters
    // of "HTTP/1.1 200".
    if (first) {
      *ok = n >= 12 && std::memcmp(buf.data(), "HTTP/1.1 200", 12) == 0;
      first = false;
    }
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Nothing arrived at all. The returned total otherwise includes the response head.
  if (first) *ok = false;
  return total;
}

// extra must be whole header lines ending in CRLF. tail goes inside the JSON object before its
// closing brace, so it must be empty or start with a comma. The length is taken from the finished
// body.
std::string request_with(const std::string& target, const std::string& extra, const std::string& tail) {
  std::string body = R"({"max_tokens":64,"messages":[{"content":"hi","role":"user"}],"model":"claude-sonnet-4-6")" + tail + "}";
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string request(const std::string& target, const std::string& extra, bool stream) {
  return request_with(target, extra, stream ? R"(,"stream":true)" : "");
}

// Takes a copy to sort, so the caller's samples keep their order. The rank is rounded to the
// nearest sample: for 1000 samples, 0.99 gives 989.51 and so index 989, and 0.5 gives index 500.
// No samples give 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct Path {
  const char* name;
  int port;
  // Borrowed: the string must outlive the measurement.
  const std::string* req;
  std::vector<double> ms;
  int failures = 0;
};

// Warms up, then takes turns over the paths so that each sees the same conditions.
void measure(std::vector<Path>& paths, int requests) {
  // These 50 exchanges per path are neither timed nor checked, so first-use costs stay out of the
  // samples.
  for (int i = 0; i < 50; ++i) {
    for (auto& p : paths) {
      bool ok = false;
      exchange(p.port, *p.req, &ok);
    }
  }
  for (int i = 0; i < requests; ++i) {
    for (auto& p : paths) {
      bool ok = false;
      auto t0 = Clock::now();
      exchange(p.port, *p.req, &ok);
      auto t1 = Clock::now();
      if (!ok) ++p.failures;
      // Failed exchanges add their time too, so read the percentiles together with the failure
      // count.
      p.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
}

// Event delays in milliseconds: the time from the upstream writing an event until the
// client has read all of it.
std::vector<double> sse_delays(int port, const std::string& req) {
  std::vector<double> delays;
  int fd = connect_to(port);
  // A failed connection gives an empty list, which later prints as 0 events and zero delays.
  if (fd < 0) return delays;
  send_all(fd, req.data(), req.size());
  std::string buf;
  char tmp[65536];
  bool in_body = false;
  while (true) {
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) break;
    // Taken once per read, right after it returns; events that arrive in the same piece share this
    // arrival time.
    const std::int64_t at = now_ns();
    buf.append(tmp, static_cast<std::size_t>(n));
    // The head may take several reads. What follows it in the same piece stays in the buffer and
    // is parsed below.
    if (!in_body) {
      auto end = buf.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      buf.erase(0, end + 4);
      in_body = true;
    }
    std::size_t end;
    // A blank line completes an event; an unfinished one stays in the buffer for the next read.
    while ((end = buf.find("\n\n")) != std::string::npos) {
      auto data = buf.find("data: ");
      // The position must lie before this event's end, or the time would come from a later event.
      if (data != std::string::npos && data < end) {
        const std::int64_t sent = std::strtoll(buf.c_str() + data + 6, nullptr, 10);
        // Nanoseconds to milliseconds: a difference of 1,500,000 gives 1.5.
        delays.push_back(static_cast<double>(at - sent) / 1e6);
      }
      buf.erase(0, end + 2);
    }
  }
  ::close(fd);
  return delays;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: gateway_bench NGINX_PORT UPSTREAM_PORT NGINX_TLS_PORT TLS_UPSTREAM_PORT CERT_DIR [REQUESTS] "
                 "[STREAM_MIB]\n");
    return 2;
  }
  const int nginx_port = std::atoi(argv[1]);
  const int upstream_port = std::atoi(argv[2]);
  const int nginx_tls_port = std::atoi(argv[3]);
  const int tls_upstream_port = std::atoi(argv[4]);
  const std::string certs = argv[5];
  const int requests = argc > 6 ? std::atoi(argv[6]) : 1000;
  // MiB to bytes: 64 becomes 67,108,864.
  if (argc > 7) g_stream_bytes = static_cast<std::size_t>(std::atoi(argv[7])) << 20;

  corvane::platform::prepare_process_environment();
  g_tls = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(g_tls, (certs + "/upstream.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(g_tls, (certs + "/upstream.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    std::fprintf(stderr, "upstream certificate: %s\n", ERR_error_string(ERR_get_error(), nullptr));
    return 1;
  }
  int lfd = listen_on(upstream_port);
  std::thread(upstream_loop, lfd, false).detach();
  int tls_lfd = listen_on(tls_upstream_port);
  std::thread(upstream_loop, tls_lfd, true).detach();

  // The gateway of one application, with a route provider pointing at the plain upstream.
  corvane::AppHandle app;
  app.gateway = std::make_shared<corvane::gateway::GatewayState>();
  json provider = {{"baseUrl", "http://127.0.0.1:" + std::to_string(upstream_port)},
                   {"apiKey", "sk-bench"},
                   {"model", "bench-model"}};
  // Stored before the gateway starts. The HTTPS section later stores another provider while the
  // gateway is running.
  if (auto w = corvane::write_route_provider(provider); !w) {
    std::fprintf(stderr, "route provider: %s\n", w.error().c_str());
    return 1;
  }
  const int gateway_port = corvane::settings().desktop.gateway_port;
  if (auto s = corvane::gateway::start_local_gateway(app); !s) {
    std::fprintf(stderr, "gateway: %s\n", s.error().c_str());
    return 1;
  }
  // Derived from the same provider object that was stored, as the gateway requests must carry a
  // matching key.
  const std::string token = corvane::local_gateway_token(provider);
  const std::string auth = "x-api-key: " + token + "\r\n";
  const std::string direct_req = request("/v1/messages", "", false);
  const std::string gateway_req = request("/claude-desktop/v1/messages", auth, false);

  // The results at the end read these by position: 0 direct, 1 gateway, 2 nginx.
  std::vector<Path> paths = {{"direct", upstream_port, &direct_req, {}, 0},
                             {"gateway", gateway_port, &gateway_req, {}, 0},
                             {"nginx", nginx_port, &direct_req, {}, 0}};
  measure(paths, requests);
  for (auto& p : paths) {
    std::printf("%-8s p50 %.3f ms  p99 %.3f ms  failures %d\n", p.name, percentile(p.ms, 0.5), percentile(p.ms, 0.99),
                p.failures);
  }

  // Streaming throughput: one long reply, best of three.
  auto throughput = [&](int port, const std::string& req) {
    double best = 0;
    for (int k = 0; k < 3; ++k) {
      bool ok = false;
      auto t0 = Clock::now();
      std::size_t bytes = exchange(port, req, &ok);
      double s = std::chrono::duration<double>(Clock::now() - t0).count();
      // Only successful runs count, so three failures leave 0, which the final ratio checks for.
      if (ok) best = std::max(best, static_cast<double>(bytes) / s / (1 << 20));
    }
    return best;
  };
  const double t_direct = throughput(upstream_port, request("/v1/messages", "", true));
  const double t_gateway = throughput(gateway_port, request("/claude-desktop/v1/messages", auth, true));
  const double t_nginx = throughput(nginx_port, request("/v1/messages", "", true));
  std::printf("stream   direct %.0f MiB/s  gateway %.0f MiB/s  nginx %.0f MiB/s\n", t_direct, t_gateway, t_nginx);

  // 500 idle connections (a head begun, never finished) held while the gateway is measured.
  std::vector<Path> quiet = {{"gateway", gateway_port, &gateway_req, {}, 0}};
  // Measured again just before the idle connections open, so that both sides of the comparison are
  // taken close together.
  measure(quiet, requests);
  std::vector<int> idle;
  for (int i = 0; i < 500; ++i) {
    int fd = connect_to(gateway_port);
    // Stops at the first refusal; the report prints how many connections were really held.
    if (fd < 0) break;
    // 20 is the length of this text. With no line end, the request head stays unfinished.
    send_all(fd, "POST /claude-desktop", 20);
    idle.push_back(fd);
  }
  std::vector<Path> crowded = {{"gateway", gateway_port, &gateway_req, {}, 0}};
  measure(crowded, requests);
  for (int fd : idle) ::close(fd);
  const double quiet50 = percentile(quiet[0].ms, 0.5), crowded50 = percentile(crowded[0].ms, 0.5);
  // The change is relative to the quiet median: 0.500 ms alone and 0.550 ms crowded print as +10.0
  // %.
  std::printf("idle     gateway p50 %.3f ms alone, %.3f ms with %zu idle connections (%+.1f %%), failures %d\n", quiet50,
              crowded50, idle.size(), quiet50 > 0 ? (crowded50 / quiet50 - 1) * 100 : 0.0, crowded[0].failures);

  // Server-sent events through the gateway.
  const auto sse_direct = sse_delays(upstream_port, request_with("/v1/messages", "", R"(,"sse":2000,"stream":false)"));
  const auto sse_gateway = sse_delays(gateway_port, request_with("/claude-desktop/v1/messages", auth, R"(,"sse":2000,"stream":false)"));
  std::printf("sse      %zu events, delay direct p50 %.3f ms p99 %.3f ms, gateway p50 %.3f ms p99 %.3f ms\n",
              sse_gateway.size(), percentile(sse_direct, 0.5), percentile(sse_direct, 0.99), percentile(sse_gateway, 0.5),
              percentile(sse_gateway, 0.99));

  // The same calls to an HTTPS upstream (test CA): the gateway with its kept connections,
  // nginx with proxy_ssl and kept upstream connections. Totals, as the client sees them.
  corvane::settings().common.test_tls_trust_file = certs + "/ca.pem";
  // Pairs the test host name and port with the same port on loopback, where the TLS upstream
  // listens.
  corvane::settings().common.test_connect_to = {"upstream.test:" + std::to_string(tls_upstream_port) + ":127.0.0.1:" +
                                                std::to_string(tls_upstream_port)};
  json tls_provider = provider;
  tls_provider["baseUrl"] = "https://upstream.test:" + std::to_string(tls_upstream_port);
  if (auto w = corvane::write_route_provider(tls_provider); !w) {
    std::fprintf(stderr, "route provider: %s\n", w.error().c_str());
    return 1;
  }
  // The token is derived again, because the provider now has a different base URL.
  const std::string tls_req =
      request("/claude-desktop/v1/messages", "x-api-key: " + corvane::local_gateway_token(tls_provider) + "\r\n", false);
  // The client speaks plain HTTP to both proxies here; TLS is used between them and the upstream.
  std::vector<Path> tls_paths = {{"gateway", gateway_port, &tls_req, {}, 0}, {"nginx", nginx_tls_port, &direct_req, {}, 0}};
  measure(tls_paths, requests);
  const double tg50 = percentile(tls_paths[0].ms, 0.5), tn50 = percentile(tls_paths[1].ms, 0.5);
  std::printf("https    gateway p50 %.3f ms p99 %.3f ms, nginx p50 %.3f ms p99 %.3f ms, ratio %.2f, failures %d/%d\n", tg50,
              percentile(tls_paths[0].ms, 0.99), tn50, percentile(tls_paths[1].ms, 0.99), tn50 > 0 ? tg50 / tn50 : 0.0,
              tls_paths[0].failures, tls_paths[1].failures);
  std::printf("sse delay p99 %.3f ms through the gateway\n", percentile(sse_gateway, 0.99));

  // Subtracting the direct path leaves what each proxy adds. These are differences of percentiles,
  // not percentiles of paired differences. With medians of 0.2 direct, 0.5 gateway and 0.3 nginx,
  // the proxies add 0.3 and 0.1, a ratio of 3.00.
  const double d50 = percentile(paths[0].ms, 0.5), d99 = percentile(paths[0].ms, 0.99);
  const double g50 = percentile(paths[1].ms, 0.5) - d50, g99 = percentile(paths[1].ms, 0.99) - d99;
  const double n50 = percentile(paths[2].ms, 0.5) - d50;
  std::printf("gateway added p50 %.3f ms p99 %.3f ms, nginx added p50 %.3f ms, ratio %.2f, stream throughput %.2f of direct\n",
              g50, g99, n50, n50 > 0 ? g50 / n50 : 0.0, t_direct > 0 ? t_gateway / t_direct : 0.0);
  // _Exit does not flush stdio, so without this, output sent to a pipe or file could be lost.
  std::fflush(stdout);
  (void)corvane::gateway::stop_local_gateway(app);
  // Ends at once without running static destructors, since the detached upstream threads are still
  // using the shared statics.
  std::_Exit(0);
}
