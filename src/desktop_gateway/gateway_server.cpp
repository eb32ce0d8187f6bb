#include "desktop_gateway/gateway_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/desktop_config.h"
#include "desktop/tier_rules.h"
#include "desktop_gateway/gateway_io.h"
#include "desktop_gateway/gateway_routes.h"
#include "desktop_gateway/gateway_state.h"
#include "desktop_gateway/route_provider_cache.h"
#include "lib/common/io_error.h"
#include "lib/common/settings.h"

namespace corvane::gateway {
using nlohmann::json;

namespace {

constexpr const char* kAuthFailed = "本地网关鉴权失败，请在 Corvane 中重新应用 Desktop 配置。";
constexpr const char* kTooManyConnections = "本地网关连接过多，请稍后重试";
constexpr const char* kStateUnusable = "本地路由状态异常";
// How long a connection thread waits for a next connection before it ends.
constexpr std::chrono::seconds kWorkerLinger{10};

int port() { return settings().desktop.gateway_port; }

void set_socket_timeouts(int fd, std::chrono::milliseconds t, std::string* error) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    *error = io_error_text(errno);
  }
}

bool authenticated(const GatewayRequest& request, const std::string& token) {
  bool pass = false;
  if (const std::string* auth = request.header("authorization")) {
    pass = constant_time_equal(*auth, "Bearer " + token);
  }
  if (const std::string* key = request.header("x-api-key")) {
    pass = constant_time_equal(*key, token) || pass;
  }
  return pass;
}

// ---- The share of connections whose head is not read and checked yet ----

// A new connection joins the share. When the share is full, the oldest member is answered
// 503 and shut down (its thread sees the end and lets it go), so silent peers can never keep
// a newer caller from being read.
void admit_unchecked(ServingState& state, int fd, std::size_t share) {
  UncheckedConnections& u = state.unchecked;
  std::lock_guard lock(u.mutex);
  while (!u.fds.empty() && u.fds.size() >= std::max<std::size_t>(1, share)) {
    const int oldest = u.fds.front();
    u.fds.pop_front();
    std::string bytes = gateway_error_bytes(503, kTooManyConnections);
    (void)::send(oldest, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(oldest, SHUT_RDWR);
  }
  u.fds.push_back(fd);
}

// The connection leaves the share; false when it was already ended for a newer one (it then
// gets no further reply). The descriptor stays open until its thread closes it, so a number
// in the share always names the connection that joined with it.
bool leave_unchecked(ServingState& state, int fd) {
  UncheckedConnections& u = state.unchecked;
  std::lock_guard lock(u.mutex);
  auto it = std::find(u.fds.begin(), u.fds.end(), fd);
  if (it == u.fds.end()) return false;
  u.fds.erase(it);
  return true;
}

void handle_gateway_connection(ServingState& state, Connection& conn) {
  auto reply_error = [&](std::uint16_t status, const std::string& text) {
    if (auto written = write_gateway_error(conn, status, text); !written) {
      (void)write_gateway_error(conn, 502, written.error());
    }
  };
  // Once its head is in (or has failed), the connection leaves the unchecked share and takes
  // one of the capped slots; false when it was ended meanwhile or no slot is free.
  bool counted = false;
  auto take_slot = [&] {
    if (!leave_unchecked(state, conn.fd)) return false;
    if (state.connections.fetch_add(1) >= settings().desktop.max_connections) {
      state.connections.fetch_sub(1);
      reply_error(503, kTooManyConnections);
      return false;
    }
    counted = true;
    return true;
  };
  struct Release {
    ServingState& state;
    const bool& counted;
    ~Release() {
      if (counted) state.connections.fetch_sub(1);
    }
  } release{state, counted};

  // Blocking, with the per-read and per-write time-outs.
  int flags = ::fcntl(conn.fd, F_GETFL, 0);
  std::string setup_error;
  if (flags < 0 || ((flags & O_NONBLOCK) != 0 && ::fcntl(conn.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
    setup_error = io_error_text(errno);
  }
  if (setup_error.empty()) set_socket_timeouts(conn.fd, settings().desktop.socket_timeout, &setup_error);
  if (!setup_error.empty()) {
    if (take_slot()) reply_error(400, setup_error);
    return;
  }
  int one = 1;
  (void)::setsockopt(conn.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  const ReadLimits limits = read_limits_from_settings();
  auto pending = read_gateway_head(conn, limits);
  if (!take_slot()) return;
  if (!pending) return reply_error(400, pending.error());

  auto route = current_route_provider(state.route_provider);
  if (!route) return reply_error(502, route.error());

  // A caller without the token is refused before its body is taken in.
  if (!authenticated(pending->request, (*route)->token)) return reply_error(401, kAuthFailed);
  if (auto body = read_gateway_body(conn, limits, *pending); !body) return reply_error(400, body.error());

  auto routed = route_gateway_request(conn, pending->request, (*route)->provider, state.upstreams);
  if (!routed) reply_error(502, routed.error());
}

// Ends a read side politely: what the peer already sent is read and dropped, so closing
// does not reset the connection before our reply has reached it.
void close_connection(int fd) {
  ::shutdown(fd, SHUT_WR);
  char scratch[4096];
  for (int i = 0; i < 16; ++i) {
    if (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) <= 0) break;
  }
  ::close(fd);
}

void serve_connection(ServingState& state, int fd) {
  Connection conn{fd};
  try {
    handle_gateway_connection(state, conn);
  } catch (...) {
    // A failure inside one connection never reaches the listener.
  }
  (void)leave_unchecked(state, fd);  // before the number can be reused
  close_connection(fd);
}

// Serves its first connection, then waits a while for the listener to hand it the next one
// (a thread that is already there answers sooner than a new one), and ends when none comes.
void gateway_connection_thread(std::shared_ptr<ServingState> state, int fd) {
  ConnectionWorkers& w = state->workers;
  while (true) {
    serve_connection(*state, fd);
    std::unique_lock lock(w.mutex);
    ++w.idle;
    w.ready.wait_for(lock, kWorkerLinger, [&] { return !w.queue.empty() || w.closing; });
    --w.idle;
    if (w.queue.empty()) return;
    fd = w.queue.front();
    w.queue.pop_front();
  }
}

// Gives the connection to a waiting thread; false when none waits.
bool hand_to_waiting_thread(ServingState& state, int fd) {
  ConnectionWorkers& w = state.workers;
  std::lock_guard lock(w.mutex);
  if (w.closing || w.idle <= w.queue.size()) return false;
  w.queue.push_back(fd);
  w.ready.notify_one();
  return true;
}

void set_workers_closing(ServingState& state, bool closing) {
  ConnectionWorkers& w = state.workers;
  std::lock_guard lock(w.mutex);
  w.closing = closing;
  if (closing) w.ready.notify_all();
}

bool transient_accept_error(int e) {
  return e == EINTR || e == ECONNABORTED || e == EPROTO || e == EMFILE || e == ENFILE || e == ENOBUFS ||
         e == ENOMEM || e == EPERM;
}

void route_listener_loop(std::shared_ptr<ServingState> state, int listen_fd, int stop_read,
                         std::shared_ptr<std::atomic<bool>> finished) {
  const auto idle = settings().desktop.accept_poll;
  while (true) {
    pollfd fds[2] = {{stop_read, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(idle.count()));
    if (ready < 0 && errno != EINTR) break;
    // A stop message, or a channel whose sending end is gone, ends the loop.
    if (fds[0].revents != 0) break;
    // The idle limit is read at each sweep, so a changed setting applies to a running listener.
    if (ready == 0) drop_idle_upstreams(state->upstreams, settings().desktop.upstream_idle_timeout);
    if (ready <= 0 || fds[1].revents == 0) continue;
    if (fds[1].revents & (POLLERR | POLLNVAL)) break;

    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (transient_accept_error(errno)) {
        // Out of descriptors or a peer that left before the accept: wait and go on.
        if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(idle);
        continue;
      }
      break;
    }
    // The 503 to a member pushed out of the full share is sent without waiting: the short
    // reply fits in the empty send buffer, and the listener never waits on a peer.
    admit_unchecked(*state, fd, settings().desktop.max_unchecked_connections);
    if (hand_to_waiting_thread(*state, fd)) continue;
    try {
      std::thread(gateway_connection_thread, state, fd).detach();
    } catch (...) {
      (void)leave_unchecked(*state, fd);
      ::close(fd);
      break;
    }
  }
  ::close(stop_read);
  ::close(listen_fd);
  finished->store(true);
}

json start_answer(bool fresh) {
  json out = {{"ok", true}, {"port", port()}, {"running", true}};
  if (fresh) out["url"] = local_gateway_url();
  return out;
}

void end_listener(Listener& l) {
  if (l.stop_write >= 0) {
    char one = 1;
    (void)::write(l.stop_write, &one, 1);
  }
  if (l.thread.joinable()) l.thread.join();
  if (l.stop_write >= 0) ::close(l.stop_write);
  l.stop_write = -1;
}

}  // namespace

GatewayState::~GatewayState() {
  if (listener) end_listener(*listener);
  keep_upstreams(serving->upstreams, false);
  set_workers_closing(*serving, true);
}

Result<json> start_local_gateway(const AppHandle& app) {
  if (!app.gateway) return fail(kStateUnusable);
  GatewayState& state = *app.gateway;
  std::lock_guard lock(state.mutex);
  if (state.listener) {
    if (!state.listener->finished->load()) return start_answer(false);
    end_listener(*state.listener);
    state.listener.reset();
  }

  const int p = port();
  const std::string bind_prefix = "无法启动本地路由端口 " + std::to_string(p) + "：";
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(bind_prefix + io_error_text(errno));
  // A restart right after a stop binds although old connections linger in TIME_WAIT; a
  // listener of another program still makes the bind fail.
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(p));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    std::string text = io_error_text(errno);
    ::close(fd);
    return fail(bind_prefix + text);
  }
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    std::string text = io_error_text(errno);
    ::close(fd);
    return fail(text);
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    std::string text = io_error_text(errno);
    ::close(fd);
    return fail(text);
  }
  Listener l;
  l.stop_write = pipe_fds[1];
  l.finished = std::make_shared<std::atomic<bool>>(false);
  try {
    l.thread = std::thread(route_listener_loop, state.serving, fd, pipe_fds[0], l.finished);
  } catch (const std::exception& e) {
    ::close(fd);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return fail(std::string("无法启动本地路由线程：") + e.what());
  }
  state.listener = std::move(l);
  keep_upstreams(state.serving->upstreams, true);
  set_workers_closing(*state.serving, false);
  return start_answer(true);
}

Result<json> stop_local_gateway(const AppHandle& app) {
  if (!app.gateway) return fail(kStateUnusable);
  GatewayState& state = *app.gateway;
  std::lock_guard lock(state.mutex);
  if (state.listener) {
    Listener l = std::move(*state.listener);
    state.listener.reset();
    end_listener(l);
  }
  // Calls still running close their clients when they end; waiting threads end now.
  keep_upstreams(state.serving->upstreams, false);
  set_workers_closing(*state.serving, true);
  return json{{"ok", true}, {"port", port()}, {"running", false}};
}

GatewayStatus local_gateway_status(const AppHandle& app) {
  bool running = false;
  if (GatewayState* state = app.gateway.get()) {
    std::lock_guard lock(state->mutex);
    running = state->listener && !state->listener->finished->load();
  }
  return GatewayStatus{desktop_uses_local_route(desktop_config_paths(), route_provider_path()), port(), running,
                       local_gateway_url()};
}

json to_json(const GatewayStatus& status) {
  return json{{"configured", status.configured}, {"port", status.port}, {"running", status.running}, {"url", status.url}};
}

std::size_t active_gateway_connections(const AppHandle& app) {
  return app.gateway ? app.gateway->serving->connections.load() : 0;
}

std::size_t unchecked_gateway_connections(const AppHandle& app) {
  if (!app.gateway) return 0;
  UncheckedConnections& u = app.gateway->serving->unchecked;
  std::lock_guard lock(u.mutex);
  return u.fds.size();
}

}  // namespace corvane::gateway
