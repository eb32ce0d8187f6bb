#include "desktop_gateway/gateway_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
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
#include "platform/socket.h"

namespace corvane::gateway {
using nlohmann::json;
using platform::Socket;

namespace {

constexpr const char* kAuthFailed = "本地网关鉴权失败，请在 Corvane 中重新应用 Desktop 配置。";
constexpr const char* kTooManyConnections = "本地网关连接过多，请稍后重试";
constexpr const char* kStateUnusable = "本地路由状态异常";
// How long a connection thread waits for a next connection before it ends.
constexpr std::chrono::seconds kWorkerLinger{10};

int port() { return settings().desktop.gateway_port; }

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
void admit_unchecked(ServingState& state, Socket socket, std::size_t share) {
  UncheckedConnections& u = state.unchecked;
  std::lock_guard lock(u.mutex);
  while (!u.sockets.empty() && u.sockets.size() >= std::max<std::size_t>(1, share)) {
    const Socket oldest = u.sockets.front();
    u.sockets.pop_front();
    std::string bytes = gateway_error_bytes(503, kTooManyConnections);
    std::size_t sent = 0;
    (void)platform::send_some(oldest, bytes.data(), bytes.size(), true, sent);
    platform::shutdown_socket(oldest, platform::ShutdownHow::Both);
  }
  u.sockets.push_back(socket);
}

// The connection leaves the share; false when it was already ended for a newer one (it then
// gets no further reply). The socket stays open until its thread closes it, so a socket in
// the share always names the connection that joined with it.
bool leave_unchecked(ServingState& state, Socket socket) {
  UncheckedConnections& u = state.unchecked;
  std::lock_guard lock(u.mutex);
  auto it = std::find(u.sockets.begin(), u.sockets.end(), socket);
  if (it == u.sockets.end()) return false;
  u.sockets.erase(it);
  return true;
}

// `inherited`: the time-out the socket took from its listener, if it took the options from it.
void handle_gateway_connection(ServingState& state, Connection& conn, std::optional<std::chrono::milliseconds> inherited) {
  auto reply_error = [&](std::uint16_t status, const std::string& text) {
    if (auto written = write_gateway_error(conn, status, text); !written) {
      (void)write_gateway_error(conn, 502, written.error());
    }
  };
  // Once its head is in (or has failed), the connection leaves the unchecked share and takes
  // one of the capped slots; false when it was ended meanwhile or no slot is free.
  bool counted = false;
  auto take_slot = [&] {
    if (!leave_unchecked(state, conn.socket)) return false;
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

  // Blocking, with the per-read and per-write time-outs, without delay.
  const auto timeout = settings().desktop.socket_timeout;
  if (const std::error_code setup_error = platform::set_accepted_options(conn.socket, timeout, inherited == timeout)) {
    if (take_slot()) reply_error(400, platform::socket_error_text(setup_error));
    return;
  }

  const ReadLimits limits = read_limits_from_settings();
  auto pending = read_gateway_head(conn, limits);
  if (!take_slot()) return;
  if (!pending) return reply_error(400, pending.error());

  auto route = current_route_provider(state.route_provider);
  if (!route) return reply_error(502, route.error());

  // A caller without the token is refused before its body is taken in.
  if (!authenticated(pending->request, (*route)->token)) return reply_error(401, kAuthFailed);
  if (auto body = read_gateway_body(conn, limits, *pending); !body) return reply_error(400, body.error());

  auto routed = route_gateway_request(conn, pending->request, (*route)->provider, (*route)->target, state.upstreams);
  if (!routed) reply_error(502, routed.error());
}

// Ends a read side politely: what the peer already sent is read and dropped, so closing
// does not reset the connection before our reply has reached it.
void close_connection(Connection& conn) {
  conn.end_reply();
  Socket socket = conn.socket;
  char scratch[4096];
  for (int i = 0; i < 16; ++i) {
    std::size_t got = 0;
    if (platform::receive(socket, scratch, sizeof scratch, true, got) || got == 0) break;
  }
  platform::close_socket(socket);
}

void serve_connection(ServingState& state, Socket socket, std::optional<std::chrono::milliseconds> inherited,
                      std::function<void()> before_wait) {
  Connection conn{socket, std::move(before_wait)};
  try {
    handle_gateway_connection(state, conn, inherited);
  } catch (...) {
    // A failure inside one connection never reaches the listener.
  }
  (void)leave_unchecked(state, socket);  // before the handle can be reused
  close_connection(conn);
}

// Under the lock: true once this thread holds the turn at an open listener (`lead`: it was
// handed the turn), false when the thread should end (its linger time ran out, or the
// gateway stopped).
bool wait_for_turn(ConnectionWorkers& w, const std::shared_ptr<WaitingWorker>& me, std::unique_lock<std::mutex>& lock,
                   bool lead) {
  while (true) {
    if (lead) {
      if (w.listening) return true;
      // The listener closed while the turn was on its way here: give it back to the owner.
      w.leading = false;
      w.turn_free.notify_all();
    }
    if (w.closing) return false;
    if (w.listening && !w.leading) {
      w.leading = true;
      return true;
    }
    me->lead = false;
    w.waiting.push_back(me);
    me->wake.wait_for(lock, kWorkerLinger, [&] { return me->lead || w.closing; });
    if (!me->lead) {
      // Out of the list before the lock goes, so nobody hands this thread the turn now.
      std::erase(w.waiting, me);
      return false;
    }
    lead = true;
  }
}

// The turn goes back when the leader stops leading without a connection; a failed listener
// is closed at once and reported through `finished`.
void let_go_of_turn(ConnectionWorkers& w, bool listener_failed) {
  std::lock_guard lock(w.mutex);
  if (listener_failed) {
    w.listening = false;
    if (w.finished) w.finished->store(true);
    platform::close_socket(w.listener);
    platform::close_socket(w.stop_read);
  }
  w.leading = false;
  w.turn_free.notify_all();
}

void gateway_connection_thread(std::shared_ptr<ServingState> state);

// Hands the turn at the listener to the thread that became idle last, or to a new thread.
void hand_on_turn(const std::shared_ptr<ServingState>& state) {
  ConnectionWorkers& w = state->workers;
  std::shared_ptr<WaitingWorker> next;
  {
    std::lock_guard lock(w.mutex);
    if (!w.waiting.empty()) {
      next = std::move(w.waiting.back());
      w.waiting.pop_back();
      next->lead = true;
    }
  }
  if (next) {
    // After the lock: the woken thread finds it free instead of waking only to wait for it
    // (the shared record outlives a thread that went meanwhile).
    next->wake.notify_one();
    return;
  }
  try {
    std::thread(gateway_connection_thread, state).detach();
  } catch (...) {
    // No thread to take the turn: it is free again, and this thread takes it back once its
    // connection is served.
    std::lock_guard lock(w.mutex);
    w.leading = false;
    w.turn_free.notify_all();
  }
}

struct AcceptedConnection {
  Socket socket;  // invalid: the listener stopped or failed
  std::optional<std::chrono::milliseconds> inherited;  // the time-out it took from the listener
};

// The connection options on the listener follow the setting. Connections already waiting to be
// accepted were made with the old ones, so until the queue has been seen empty each accepted
// socket gets them itself.
void keep_listener_options(ConnectionWorkers& w, Socket listener) {
  const auto timeout = settings().desktop.socket_timeout;
  if (w.listener_timeout == timeout) return;
  w.listener_settled = false;
  w.listener_timeout.reset();
  if (!platform::set_connection_options(listener, timeout)) w.listener_timeout = timeout;
}

// Leads until a connection comes; none when the listener stopped or failed (the turn is given
// back then). The turn stays with this thread while it serves the connection, until it would
// first wait on a peer.
AcceptedConnection lead_listener(const std::shared_ptr<ServingState>& state) {
  ConnectionWorkers& w = state->workers;
  Socket listener, stop_read;
  {
    std::lock_guard lock(w.mutex);
    listener = w.listener;
    stop_read = w.stop_read;
  }
  const auto idle = settings().desktop.accept_poll;
  while (true) {
    keep_listener_options(w, listener);
    // Options not settled yet: one look at the queue without waiting, which settles them when
    // it is empty (every later connection then carries them).
    const bool look_first = !w.listener_settled && w.listener_timeout.has_value();
    platform::PollEntry entries[2] = {{stop_read, true}, {listener, true}};
    int ready = 0;
    const std::error_code poll_error =
        look_first ? std::error_code() : platform::poll_sockets(entries, 2, idle, ready);
    if (look_first) {
      ready = 1;
      entries[1].readable = true;
    }
    if (poll_error && !platform::interrupted(poll_error)) {
      let_go_of_turn(w, true);
      return {};
    }
    // A stop message, or a channel whose sending end is gone, ends the lead.
    if (entries[0].readable || entries[0].failed) {
      let_go_of_turn(w, false);
      return {};
    }
    if (!poll_error && ready == 0) {
      w.listener_settled = true;
      // The idle limit is read at each sweep, so a changed setting applies to a running listener.
      drop_idle_upstreams(state->upstreams, settings().desktop.upstream_idle_timeout);
    }
    if (ready <= 0 || !(entries[1].readable || entries[1].failed)) continue;
    if (entries[1].failed) {
      let_go_of_turn(w, true);
      return {};
    }

    Socket socket;
    std::error_code accept_error;
    const platform::AcceptOutcome outcome = platform::accept_connection(listener, socket, accept_error);
    if (outcome == platform::AcceptOutcome::NoneWaiting) w.listener_settled = true;
    if (outcome == platform::AcceptOutcome::NoneWaiting || outcome == platform::AcceptOutcome::PeerGone) continue;
    if (outcome == platform::AcceptOutcome::Exhausted) {
      // Out of descriptors for a moment: wait and go on.
      std::this_thread::sleep_for(idle);
      continue;
    }
    if (outcome == platform::AcceptOutcome::Failed) {
      let_go_of_turn(w, true);
      return {};
    }
    // The 503 to a member pushed out of the full share is sent without waiting: the short
    // reply fits in the empty send buffer, and the leader never waits on a peer.
    admit_unchecked(*state, socket, settings().desktop.max_unchecked_connections);
    return AcceptedConnection{socket, w.listener_settled ? w.listener_timeout : std::nullopt};
  }
}

// Takes turns at the listener with the other connection threads, serving each connection it
// accepted; a new thread starts with the turn handed to it. While it serves, the thread keeps
// the turn until it would first wait on a peer: only then is the turn handed on (the thread
// woken for it runs while this one waits), and a connection served without any wait leaves
// the turn with this thread, which leads again at once.
void gateway_connection_thread(std::shared_ptr<ServingState> state) {
  ConnectionWorkers& w = state->workers;
  const auto me = std::make_shared<WaitingWorker>();
  bool lead = true;
  while (true) {
    {
      std::unique_lock lock(w.mutex);
      if (!wait_for_turn(w, me, lock, lead)) return;
    }
    const AcceptedConnection accepted = lead_listener(state);
    if (!accepted.socket.valid()) {
      lead = false;  // given back
      continue;
    }
    bool handed_on = false;
    serve_connection(*state, accepted.socket, accepted.inherited, [&] {
      handed_on = true;
      hand_on_turn(state);
    });
    lead = !handed_on;
  }
}

void set_workers_closing(ServingState& state, bool closing) {
  ConnectionWorkers& w = state.workers;
  std::lock_guard lock(w.mutex);
  w.closing = closing;
  if (closing) {
    for (const auto& waiting : w.waiting) waiting->wake.notify_one();
  }
}

json start_answer(bool fresh) {
  json out = {{"ok", true}, {"port", port()}, {"running", true}};
  if (fresh) out["url"] = local_gateway_url();
  return out;
}

// Stops the listener: no thread takes the turn any more, the leader is woken by the stop
// message, and once it let go of the turn the listener is closed (a restart can bind at once).
void end_listener(ServingState& state, Listener& l) {
  ConnectionWorkers& w = state.workers;
  {
    std::lock_guard lock(w.mutex);
    w.listening = false;
  }
  if (l.stop_write.valid()) {
    char one = 1;
    std::size_t sent = 0;
    (void)platform::send_some(l.stop_write, &one, 1, false, sent);
  }
  {
    std::unique_lock lock(w.mutex);
    w.turn_free.wait(lock, [&] { return !w.leading; });
    platform::close_socket(w.listener);
    platform::close_socket(w.stop_read);
  }
  platform::close_socket(l.stop_write);
}

}  // namespace

GatewayState::~GatewayState() {
  if (listener) end_listener(*serving, *listener);
  keep_upstreams(serving->upstreams, false);
  set_workers_closing(*serving, true);
}

Result<json> start_local_gateway(const AppHandle& app) {
  if (!app.gateway) return fail(kStateUnusable);
  GatewayState& state = *app.gateway;
  std::lock_guard lock(state.mutex);
  if (state.listener) {
    if (!state.listener->finished->load()) return start_answer(false);
    end_listener(*state.serving, *state.listener);
    state.listener.reset();
  }

  const int p = port();
  const std::string bind_prefix = "无法启动本地路由端口 " + std::to_string(p) + "：";
  // A restart right after a stop binds although old connections linger; a listener of
  // another program still makes the bind fail.
  Socket listener;
  if (const std::error_code ec = platform::listen_loopback(static_cast<std::uint16_t>(p), 0, listener)) {
    return fail(bind_prefix + platform::socket_error_text(ec));
  }
  Socket stop_read, stop_write;
  if (const std::error_code ec = platform::socket_pair(stop_read, stop_write)) {
    platform::close_socket(listener);
    return fail(platform::socket_error_text(ec));
  }
  Listener l;
  l.stop_write = stop_write;
  l.finished = std::make_shared<std::atomic<bool>>(false);
  ConnectionWorkers& w = state.serving->workers;
  keep_upstreams(state.serving->upstreams, true);
  {
    std::lock_guard workers_lock(w.mutex);
    w.closing = false;
    w.listener = listener;
    w.stop_read = stop_read;
    w.finished = l.finished;
    w.listening = true;
    w.leading = true;  // for the first thread
    // Set by the first leader (the listener may already hold connections made before).
    w.listener_timeout.reset();
    w.listener_settled = false;
  }
  try {
    std::thread(gateway_connection_thread, state.serving).detach();
  } catch (const std::exception& e) {
    {
      std::lock_guard workers_lock(w.mutex);
      w.listening = false;
      w.leading = false;
      platform::close_socket(w.listener);
      platform::close_socket(w.stop_read);
    }
    platform::close_socket(stop_write);
    return fail(std::string("无法启动本地路由线程：") + e.what());
  }
  state.listener = std::move(l);
  return start_answer(true);
}

Result<json> stop_local_gateway(const AppHandle& app) {
  if (!app.gateway) return fail(kStateUnusable);
  GatewayState& state = *app.gateway;
  std::lock_guard lock(state.mutex);
  if (state.listener) {
    Listener l = std::move(*state.listener);
    state.listener.reset();
    end_listener(*state.serving, l);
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
  return u.sockets.size();
}

}  // namespace corvane::gateway
