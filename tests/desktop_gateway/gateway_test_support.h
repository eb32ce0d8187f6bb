#pragma once
// Helpers of the gateway tests: a raw client on 127.0.0.1, a gateway on a free port with a
// route provider written, and settings restored after each test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "support/temp_env.h"

namespace corvane::testing {


inline int connect_local(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

inline void send_all(int fd, const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Everything until the peer closes (or the 10 s receive time-out).
inline std::string read_all(int fd) {
  std::string out;
  char buf[16384];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends the raw request and answers the raw reply.
inline std::string round_trip(int port, const std::string& request) {
  int fd = connect_local(port);
  if (fd < 0) return {};
  send_all(fd, request);
  std::string reply = read_all(fd);
  ::close(fd);
  return reply;
}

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
