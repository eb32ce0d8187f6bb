#pragma once
// Shared pieces of the relay account tests: a local relay service on 127.0.0.1 whose
// balance answer a test chooses, the relay settings pointed at it, and a raw-socket
// "browser" for the authorization callback.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/settings.h"
#include "platform/socket.h"
#include "support/local_server.h"
#include "support/settings_guard.h"
#include "support/temp_env.h"

namespace corvane::testing {

// What the local relay received.
struct RelayRequest {
  std::string method;
  std::string path;
  std::string query;  // raw, as sent
  std::string authorization;
  bool has_user_agent = false;
};

// The relay service: balance, usage and revoke, answering what the test set.
class LocalRelay {
 public:
  LocalRelay() {
    auto& s = server_.server();
    s.Get("/api/corvane/balance", [this](const httplib::Request& req, httplib::Response& res) {
      remember(req, "GET");
      Answer a = balance();
      res.status = a.status;
      res.set_content(a.body, "application/json");
    });
    s.Get("/api/corvane/usage", [this](const httplib::Request& req, httplib::Response& res) {
      remember(req, "GET");
      Answer a = usage();
      res.status = a.status;
      res.set_content(a.body, "application/json");
    });
    s.Delete("/api/corvane/grants/current", [this](const httplib::Request& req, httplib::Response& res) {
      remember(req, "DELETE");
      res.status = 204;
    });
    server_.start();
  }

  struct Answer {
    int status = 200;
    std::string body;
  };

  void set_balance(int status, std::string body) {
    std::lock_guard lock(mutex_);
    balance_ = {status, std::move(body)};
  }
  void set_balance(const nlohmann::json& body) { set_balance(200, body.dump()); }
  void set_usage(int status, std::string body) {
    std::lock_guard lock(mutex_);
    usage_ = {status, std::move(body)};
  }

  std::vector<RelayRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string base() const { return server_.url(""); }

 private:
  Answer balance() {
    std::lock_guard lock(mutex_);
    return balance_;
  }
  Answer usage() {
    std::lock_guard lock(mutex_);
    return usage_;
  }
  void remember(const httplib::Request& req, const std::string& method) {
    RelayRequest r;
    r.method = method;
    r.path = req.path;
    const auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.authorization = req.get_header_value("Authorization");
    r.has_user_agent = req.has_header("User-Agent");
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
  }

  LocalServer server_;
  std::mutex mutex_;
  Answer balance_{200, R"({"ok":true,"balance":8.5,"currency":"CNY","name":"测试账户","username":"tester"})"};
  Answer usage_{200, R"({"ok":true,"items":[]})"};
  std::vector<RelayRequest> requests_;
};

// Relay settings pointed at the local relay, restored afterwards. The background check is
// kept from running on its own while a test runs.
class RelaySettingsScope {
 public:
  explicit RelaySettingsScope(const std::string& base) {
    auto& r = settings().relay;
    r.relay_base = base;
    r.relay_host = "pellow.test";
    r.monitor_first_wait = std::chrono::hours(1);
    r.request_timeout = std::chrono::seconds(5);
  }

 private:
  SettingsGuard guard_;
};

// A plain TCP client on 127.0.0.1, as a browser's connection to the callback.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    connected_ = !platform::connect_loopback(static_cast<std::uint16_t>(port), std::chrono::seconds(10), socket_);
    if (connected_) (void)platform::set_timeouts(socket_, std::chrono::seconds(10));
  }
  ~RawConnection() { platform::close_socket(socket_); }
  bool connected() const { return connected_; }
  void send_text(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      std::size_t sent = 0;
      if (platform::send_some(socket_, text.data() + done, text.size() - done, false, sent) || sent == 0) return;
      done += sent;
    }
  }
  void finish_sending() { platform::shutdown_socket(socket_, platform::ShutdownHow::Write); }
  // Everything until the other side closes (or 10 s pass). The socket is asked afresh every
  // 50 ms and read only once it has something, rather than left in one blocking read of 10 s:
  // under a loaded wineserver such a read has now and then come back empty after its 10 s.
  std::string read_all() {
    std::string out;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      platform::PollEntry entry{socket_, true};
      int ready = 0;
      if (platform::poll_sockets(&entry, 1, std::chrono::milliseconds(50), ready)) break;
      if (ready == 0) continue;
      std::size_t got = 0;
      const std::error_code error = platform::receive(socket_, buf, sizeof buf, true, got);
      if (error && platform::would_block(error)) continue;
      if (error || got == 0) break;
      out.append(buf, got);
    }
    return out;
  }

 private:
  platform::Socket socket_;
  bool connected_ = false;
};

// One request to the callback, as the browser sends it; answers the whole response.
inline std::string browser_request(int port, const std::string& request) {
  RawConnection c(port);
  if (!c.connected()) return "<refused>";
  c.send_text(request);
  return c.read_all();
}

inline std::string browser_get(int port, const std::string& target) {
  return browser_request(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n");
}

inline std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// The callback port and state out of the authorization page address the browser was sent to.
struct AuthorizeParts {
  int port = 0;
  std::string state;
  std::string query;
};
inline AuthorizeParts authorize_parts(const std::string& url) {
  AuthorizeParts parts;
  const auto q = url.find('?');
  if (q == std::string::npos) return parts;
  parts.query = url.substr(q + 1);
  const std::string marker = "callback=http%3A%2F%2F127.0.0.1%3A";
  const auto c = parts.query.find(marker);
  if (c != std::string::npos) parts.port = std::stoi(parts.query.substr(c + marker.size()));
  const auto s = parts.query.find("&state=");
  if (s != std::string::npos) parts.state = parts.query.substr(s + 7);
  return parts;
}

// Background threads (an authorization attempt, the tray's test alert) hold a copy of the
// application handle until they end; waits until the handle's holders are back to
// `baseline`, so that the test's desktop outlives the last thing those threads do with it.
inline bool wait_handle_released(const std::shared_ptr<BalanceAlertState>& alerts, long baseline,
                                 std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (alerts.use_count() > baseline) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace corvane::testing
