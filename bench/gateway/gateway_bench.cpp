// Side-by-side latency and streaming throughput: the same local upstream reached directly,
// through the local gateway (in this process, production code) and through nginx.
//
//   gateway_bench NGINX_PORT UPSTREAM_PORT [REQUESTS] [STREAM_MIB]
//
// The upstream is started here on UPSTREAM_PORT (nginx is configured for it by the script).
// Every request uses a new connection (the gateway serves one request per connection).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/desktop_config.h"
#include "desktop/tier_rules.h"
#include "desktop_gateway/gateway_server.h"
#include "lib/common/settings.h"
#include "platform/os.h"

using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

std::size_t g_stream_bytes = 256u << 20;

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

void send_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// One request per connection: read the head and its body, answer, close.
void serve(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string buf;
  char tmp[16384];
  std::size_t head_end = std::string::npos;
  std::size_t length = 0;
  while (true) {
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) break;
    buf.append(tmp, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) {
      head_end = buf.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = buf.substr(0, head_end);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto p = head.find("content-length:");
        if (p != std::string::npos) length = std::strtoul(head.c_str() + p + 15, nullptr, 10);
        head_end += 4;
      }
    }
    if (head_end != std::string::npos && buf.size() >= head_end + length) break;
  }
  const bool stream = buf.find("\"stream\":true") != std::string::npos;
  if (!stream) {
    static const std::string body =
        R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text","text":"hello"}],"model":"m","usage":{"input_tokens":3,"output_tokens":1}})";
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    send_all(fd, reply.data(), reply.size());
  } else {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                       std::to_string(g_stream_bytes) + "\r\nConnection: close\r\n\r\n";
    send_all(fd, head.data(), head.size());
    static std::string chunk(1 << 16, 'x');
    for (std::size_t left = g_stream_bytes; left > 0;) {
      std::size_t n = std::min(left, chunk.size());
      send_all(fd, chunk.data(), n);
      left -= n;
    }
  }
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, tmp, sizeof tmp, 0) > 0) {
  }
  ::close(fd);
}

void upstream_loop(int lfd) {
  while (true) {
    int fd = ::accept(lfd, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread(serve, fd).detach();
  }
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
  static thread_local std::vector<char> buf(1 << 16);
  std::size_t total = 0;
  bool first = true;
  while (true) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    if (first) {
      *ok = n >= 12 && std::memcmp(buf.data(), "HTTP/1.1 200", 12) == 0;
      first = false;
    }
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (first) *ok = false;
  return total;
}

std::string request(const std::string& target, const std::string& extra, bool stream) {
  std::string body = std::string(R"({"max_tokens":64,"messages":[{"content":"hi","role":"user"}],"model":"claude-sonnet-4-6")") +
                     (stream ? R"(,"stream":true})" : "}");
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gateway_bench NGINX_PORT UPSTREAM_PORT [REQUESTS] [STREAM_MIB]\n");
    return 2;
  }
  const int nginx_port = std::atoi(argv[1]);
  const int upstream_port = std::atoi(argv[2]);
  const int requests = argc > 3 ? std::atoi(argv[3]) : 1000;
  if (argc > 4) g_stream_bytes = static_cast<std::size_t>(std::atoi(argv[4])) << 20;

  corvane::platform::prepare_process_environment();
  int lfd = listen_on(upstream_port);
  std::thread(upstream_loop, lfd).detach();

  // The gateway with a route provider pointing at the same upstream.
  json provider = {{"baseUrl", "http://127.0.0.1:" + std::to_string(upstream_port)},
                   {"apiKey", "sk-bench"},
                   {"model", "bench-model"}};
  if (auto w = corvane::write_route_provider(provider); !w) {
    std::fprintf(stderr, "route provider: %s\n", w.error().c_str());
    return 1;
  }
  const int gateway_port = corvane::settings().desktop.gateway_port;
  if (auto s = corvane::gateway::start_local_gateway(); !s) {
    std::fprintf(stderr, "gateway: %s\n", s.error().c_str());
    return 1;
  }
  const std::string token = corvane::local_gateway_token(provider);
  const std::string direct_req = request("/v1/messages", "", false);
  const std::string gateway_req = request("/claude-desktop/v1/messages", "x-api-key: " + token + "\r\n", false);

  struct Path {
    const char* name;
    int port;
    const std::string* req;
    std::vector<double> ms;
    int failures = 0;
  } paths[] = {{"direct", upstream_port, &direct_req, {}, 0},
               {"gateway", gateway_port, &gateway_req, {}, 0},
               {"nginx", nginx_port, &direct_req, {}, 0}};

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
      p.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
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
      if (ok) best = std::max(best, static_cast<double>(bytes) / s / (1 << 20));
    }
    return best;
  };
  const double t_direct = throughput(upstream_port, request("/v1/messages", "", true));
  const double t_gateway =
      throughput(gateway_port, request("/claude-desktop/v1/messages", "x-api-key: " + token + "\r\n", true));
  const double t_nginx = throughput(nginx_port, request("/v1/messages", "", true));
  std::printf("stream   direct %.0f MiB/s  gateway %.0f MiB/s  nginx %.0f MiB/s\n", t_direct, t_gateway, t_nginx);

  const double d50 = percentile(paths[0].ms, 0.5), d99 = percentile(paths[0].ms, 0.99);
  const double g50 = percentile(paths[1].ms, 0.5) - d50, g99 = percentile(paths[1].ms, 0.99) - d99;
  const double n50 = percentile(paths[2].ms, 0.5) - d50;
  std::printf("gateway added p50 %.3f ms p99 %.3f ms, nginx added p50 %.3f ms, ratio %.2f, stream throughput %.2f of direct\n",
              g50, g99, n50, n50 > 0 ? g50 / n50 : 0.0, t_direct > 0 ? t_gateway / t_direct : 0.0);
  std::fflush(stdout);
  (void)corvane::gateway::stop_local_gateway();
  std::_Exit(0);
}
