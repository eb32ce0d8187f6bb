#pragma once
// Helpers of the gateway tests: a raw client on 127.0.0.1, a gateway on a free port with a
// route provider written, and settings restored after each test.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/desktop_config.h"
#include "support/local_server.h"
#include "desktop/tier_rules.h"
#include "desktop_gateway/gateway_server.h"
#include "desktop_gateway/gateway_state.h"
#include "lib/common/settings.h"
#include "platform/socket.h"
#include "support/temp_env.h"

namespace corvane::testing {


using platform::Socket;

// A blocking client on 127.0.0.1:`port` whose reads and writes give up after `timeout`;
// invalid when nobody listens there.
inline Socket connect_local(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  Socket s;
  if (platform::connect_loopback(static_cast<std::uint16_t>(port), std::chrono::seconds(5), s)) return Socket{};
  (void)platform::set_timeouts(s, timeout);
  return s;
}

inline void send_all(Socket s, const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    std::size_t sent = 0;
    if (platform::send_some(s, bytes.data() + off, bytes.size() - off, false, sent) || sent == 0) return;
    off += sent;
  }
}

// One read: the bytes read, 0 when the peer closed, -1 on an error or the time-out.
inline long receive_some(Socket s, char* buf, std::size_t size) {
  std::size_t got = 0;
  if (platform::receive(s, buf, size, false, got)) return -1;
  return static_cast<long>(got);
}

// Everything until the peer closes (or the receive time-out).
inline std::string read_all(Socket s) {
  std::string out;
  char buf[16384];
  while (true) {
    long n = receive_some(s, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends the raw request and answers the raw reply.
inline std::string round_trip(int port, const std::string& request) {
  Socket s = connect_local(port);
  if (!s.valid()) return {};
  send_all(s, request);
  std::string reply = read_all(s);
  platform::close_socket(s);
  return reply;
}

// A listener on a free port of 127.0.0.1 (a stand-in proxy or upstream written by hand).
struct RawListener {
  Socket socket;
  int port = 0;
  RawListener() {
    std::uint16_t p = 0;
    if (!platform::listen_loopback(0, 16, socket) && !platform::local_port(socket, p)) port = p;
  }
  ~RawListener() { platform::close_socket(socket); }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  // The next connection within `wait` (blocking, with 10 s read and write time-outs), or an
  // invalid socket.
  Socket accept_within(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (true) {
      Socket out;
      std::error_code error;
      auto outcome = platform::accept_connection(socket, out, error);
      if (outcome == platform::AcceptOutcome::Accepted) {
        (void)platform::set_blocking(out, true);
        (void)platform::set_timeouts(out, std::chrono::seconds(10));
        return out;
      }
      if (outcome == platform::AcceptOutcome::Failed) return Socket{};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Socket{};
      platform::PollEntry entry{socket, true};
      int ready = 0;
      (void)platform::poll_sockets(&entry, 1, left, ready);
    }
  }
};

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
  std::string error_message() const {
    auto j = json();
    return j.is_object() && j.contains("error") ? j["error"].value("message", "") : std::string();
  }
};

inline Reply parse_reply(const std::string& raw) {
  Reply r;
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  r.head = raw.substr(0, end + 2);
  r.body = raw.substr(end + 4);
  if (raw.size() > 12) r.status = std::atoi(raw.substr(9, 3).c_str());
  return r;
}

inline std::string post(const std::string& target, const std::string& body, const std::string& headers) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string get(const std::string& target, const std::string& headers) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// A gateway of its own on a free port inside a temporary home; stopped and settings restored
// at the end. Connection threads of earlier tests count against their own state, not this one.
class GatewayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = settings().desktop;
    port_ = free_port();
    settings().desktop.gateway_port = static_cast<std::uint16_t>(port_);
    app_.gateway = std::make_shared<gateway::GatewayState>();
  }
  void TearDown() override {
    (void)gateway::stop_local_gateway(app_);
    settings().desktop = saved_;
  }

  void start() {
    auto started = gateway::start_local_gateway(app_);
    ASSERT_TRUE(started) << started.error();
  }

  // Writes the route provider and answers its local token header.
  std::string use_provider(const nlohmann::json& provider) {
    auto written = write_route_provider(provider);
    EXPECT_TRUE(written) << written.error();
    token_ = local_gateway_token(provider);
    return "Authorization: Bearer " + token_ + "\r\n";
  }

  Reply call(const std::string& raw) { return parse_reply(round_trip(port_, raw)); }

  TempEnv env_;
  AppHandle app_;
  DesktopSettings saved_;
  int port_ = 0;
  std::string token_;
};

}  // namespace corvane::testing
