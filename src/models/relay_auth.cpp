#include "models/relay_auth.h"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "lib/answer.h"
#include "lib/common/io_error.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/common/url.h"
#include "models/relay_api.h"
#include "models/relay_http.h"
#include "models/relay_record.h"
#include "platform/crypto.h"
#include "platform/socket.h"

namespace corvane {
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kAuthorizePath = "/corvane/authorize";
constexpr const char* kTimeoutText = "网页授权已超时，请重新操作";

const RelaySettings& relay() { return settings().relay; }

// Owns one socket.
struct Socket {
  platform::Socket socket;
  explicit Socket(platform::Socket s = {}) : socket(s) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& o) noexcept : socket(std::exchange(o.socket, platform::Socket{})) {}
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      platform::close_socket(socket);
      socket = std::exchange(o.socket, platform::Socket{});
    }
    return *this;
  }
  ~Socket() { platform::close_socket(socket); }
};

// Form decoding of one name or value as text (invalid UTF-8 replaced).
std::string form_decode(std::string_view text) { return utf8_lossy(form_urldecode(text)); }

// The request target: the second piece of the first line, split at runs of white space.
std::string request_target(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::size_t pos = 0;
  int piece = 0;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (pos < line.size()) {
    while (pos < line.size() && is_space(line[pos])) ++pos;
    if (pos >= line.size()) break;
    std::size_t end = pos;
    while (end < line.size() && !is_space(line[end])) ++end;
    if (++piece == 2) return line.substr(pos, end - pos);
    pos = end;
  }
  return {};
}

// Writes all of `bytes`; an interrupted write is retried, any other error ends silently.
void write_all(platform::Socket socket, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t n = 0;
    const std::error_code ec = platform::send_some(socket, bytes.data() + done, bytes.size() - done, false, n);
    if (ec && platform::interrupted(ec)) continue;
    if (ec || n == 0) return;
    done += n;
  }
}

// The relay confirms the grant, then the record is saved: the event's payload, and whether
// the account is now connected.
std::pair<json, bool> verify_and_save(const std::string& grant) {
  auto reply = request_pellow_balance(grant);
  if (!reply) return {pellow_auth_failure(reply.error()), false};
  auto saved = save_pellow_auth(std::move(reply.value()));
  if (!saved) return {pellow_auth_failure(saved.error()), false};
  return {strip_auth_tokens(std::move(saved.value())), true};
}

// What the connections of one attempt share: how many are being served, and the outcome of
// the one callback that carried the right state.
struct CallbackAttempt {
  std::string expected_state;
  Clock::time_point deadline;
  std::mutex mutex;
  std::condition_variable changed;
  int serving = 0;
  bool claimed = false;  // a callback with the right state is being confirmed
  std::optional<json> outcome;
};

// Serves one accepted connection on its own thread: reads its request (never longer than the
// per-connection limit nor past the attempt's deadline) and answers it. Only the first
// callback with the right state is confirmed with the relay; every other request gets the
// failure page and the attempt goes on.
void serve_callback_connection(Socket conn, std::shared_ptr<CallbackAttempt> attempt) {
  (void)platform::set_blocking(conn.socket, true);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(attempt->deadline - Clock::now());
  (void)platform::set_timeouts(conn.socket, std::min(relay().callback_read_timeout, left));

  // The request's head may come in several pieces: read until its end, the limit, the time
  // limit or the peer's end. (A head read only in part also left bytes unread, and closing a
  // socket with unread bytes resets the connection, which can take the page away from the
  // browser before it has read it.)
  const std::size_t limit = relay().callback_read_limit;
  std::string buffer;
  char piece[2048];
  while (buffer.size() < limit && buffer.find("\r\n\r\n") == std::string::npos) {
    std::size_t n = 0;
    if (platform::receive(conn.socket, piece, std::min(sizeof piece, limit - buffer.size()), false, n) || n == 0) break;
    buffer.append(piece, n);
  }

  const CallbackCheck check = check_callback_request(utf8_lossy(buffer), attempt->expected_state);
  bool mine = false;
  if (check.passed && check.grant.size() >= relay().grant_min_bytes) {
    std::lock_guard lock(attempt->mutex);
    mine = !attempt->claimed;
    attempt->claimed = true;
  }
  std::optional<json> outcome;
  if (mine) {
    // The browser learns the outcome only once the relay has confirmed the grant.
    auto [payload, connected] = verify_and_save(check.grant);
    write_all(conn.socket, auth_result_page(connected));
    outcome = std::move(payload);
  } else {
    write_all(conn.socket, auth_result_page(false));
  }
  conn = Socket();
  std::lock_guard lock(attempt->mutex);
  --attempt->serving;
  if (outcome) attempt->outcome = std::move(outcome);
  attempt->changed.notify_all();
}

// Body of one attempt's thread: accepts the relay's callback until the deadline, each
// connection served on its own (a bounded number at once), and ends by emitting
// pellow-balance-result exactly once.
void handle_pellow_auth_callback(Socket listener, std::string expected_state, AppHandle app) {
  auto attempt = std::make_shared<CallbackAttempt>();
  attempt->expected_state = std::move(expected_state);
  attempt->deadline = Clock::now() + relay().auth_deadline;
  const int bound = std::max(1, relay().callback_max_connections);
  while (Clock::now() < attempt->deadline) {
    {
      std::unique_lock lock(attempt->mutex);
      if (attempt->claimed) break;
      if (attempt->serving >= bound) {
        attempt->changed.wait_for(lock, relay().accept_poll);
        continue;
      }
    }
    platform::Socket accepted;
    std::error_code accept_error;
    const platform::AcceptOutcome outcome = platform::accept_connection(listener.socket, accepted, accept_error);
    Socket conn(accepted);
    if (outcome != platform::AcceptOutcome::Accepted) {
      if (outcome == platform::AcceptOutcome::NoneWaiting || outcome == platform::AcceptOutcome::PeerGone) {
        std::unique_lock lock(attempt->mutex);
        attempt->changed.wait_for(lock, relay().accept_poll);
        continue;
      }
      break;
    }
    {
      std::lock_guard lock(attempt->mutex);
      ++attempt->serving;
    }
    std::thread(serve_callback_connection, std::move(conn), attempt).detach();
  }
  // A callback being confirmed finishes even past the deadline.
  std::optional<json> outcome;
  {
    std::unique_lock lock(attempt->mutex);
    attempt->changed.wait(lock, [&] { return !attempt->claimed || attempt->outcome.has_value(); });
    outcome = attempt->outcome;
  }
  // The port stops answering before the page hears of the outcome.
  listener = Socket();
  app.emit("pellow-balance-result", json_text(outcome ? *outcome : pellow_auth_failure(kTimeoutText)));
}

}  // namespace

Result<std::string> make_callback_state() {
  unsigned char bytes[32];
  if (!platform::random_bytes(bytes, sizeof bytes)) return fail("随机数生成失败");
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

AuthorizeAddress authorize_address(int port, const std::string& state) {
  const std::string callback = "http://127.0.0.1:" + std::to_string(port) + "/callback";
  const std::string query = form_query({{"callback", callback}, {"state", state}});
  const UrlBuild built = url_with_query(relay().relay_base + kAuthorizePath, query);
  return AuthorizeAddress{built.ok, built.url, built.error};
}

CallbackCheck check_callback_request(const std::string& request_text, const std::string& expected_state) {
  CallbackCheck out;
  const std::string target = request_target(request_text);
  const std::string url = "http://127.0.0.1" + target;
  const auto parts = parse_url(url);
  if (!parts) return out;
  const std::string& path = parts->path;
  const std::string& query = parts->query;

  std::optional<std::string> state;
  std::optional<std::string> grant;
  std::size_t pos = 0;
  while (pos <= query.size()) {
    std::size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    const std::string_view pair(query.data() + pos, end - pos);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      const std::string name = form_decode(pair.substr(0, eq));
      const std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
      if (name == "state" && !state) state = value;
      if (name == "grant" && !grant) grant = value;
    }
    pos = end + 1;
  }
  out.passed = path == "/callback" && state && *state == expected_state && grant.has_value();
  if (out.passed) out.grant = *grant;
  return out;
}

std::string auth_result_page(bool success) {
  const std::string title = success ? "授权成功" : "授权失败";
  const std::string message =
      success ? "账户授权已完成，可以关闭此页面并返回 Corvane。" : "授权结果无法验证，请关闭页面后从 Corvane 重新开始。";
  const std::string body =
      "<!doctype html><meta charset=\"utf-8\"><title>" + title +
      "</title><style>body{margin:0;min-height:100vh;display:grid;place-items:center;background:#eef7f4;"
      "color:#17343b;font-family:'Microsoft YaHei UI',sans-serif}main{padding:42px 48px;border:1px solid #c9ddd7;"
      "border-radius:22px;background:#fff;box-shadow:0 24px 70px #315f541f;text-align:center}h1{margin:0 0 12px}"
      "p{color:#6e8580}</style><main><h1>" +
      title + "</h1><p>" + message +
      "</p></main><script>history.replaceState(null,'','/');setTimeout(()=>window.close(),1800)</script>";
  return std::string("HTTP/1.1 ") + (success ? "200 OK" : "400 Bad Request") +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

Result<json> authorize_pellow_balance(const AppHandle& app) {
  platform::Socket listening;
  if (const std::error_code ec = platform::listen_loopback(0, 16, listening)) {
    return fail("无法启动授权回调：" + platform::socket_error_text(ec));
  }
  Socket listener(listening);
  std::uint16_t port = 0;
  if (const std::error_code ec = platform::local_port(listener.socket, port)) return fail(platform::socket_error_text(ec));

  auto state = make_callback_state();
  if (!state) return fail("无法启动授权回调：" + state.error());
  const AuthorizeAddress address = authorize_address(port, *state);
  if (!address.ok) return fail(address.error);

  std::thread(handle_pellow_auth_callback, std::move(listener), std::move(state.value()), app).detach();

  if (app.desktop == nullptr) return fail("无法打开系统浏览器：no desktop");
  if (auto opened = app.desktop->open_url(address.url); !opened) return fail("无法打开系统浏览器：" + opened.error());
  return json{{"browser", true}, {"ok", true}, {"waiting", true}};
}

}  // namespace corvane
