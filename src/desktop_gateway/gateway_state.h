#pragma once
// What the program keeps for its local gateway: the listener, the connections whose head is
// being read and those being served, the route provider read last and the idle upstream
// connections. The application handle owns one; the gateway stops when the last handle lets
// go of it. Connection threads hold only the serving part, which they keep alive until they end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "desktop_gateway/route_provider_cache.h"
#include "desktop_gateway/upstream_pool.h"
#include "platform/socket.h"

namespace corvane::gateway {

// What the application side keeps of a running listener; the listener itself lives in
// ConnectionWorkers, where the connection threads take turns at it.
struct Listener {
  platform::Socket stop_write;  // the stop channel's sending end
  std::shared_ptr<std::atomic<bool>> finished;  // the listener failed and is closed
};

// A connection thread waiting for its turn at the listener. Shared by the thread and the one
// that hands it the turn, so the wake can come after the lock is let go.
struct WaitingWorker {
  std::condition_variable wake;
  bool lead = false;  // the turn at the listener was handed to it
};

// The connection threads take turns at the listener: one at a time leads (waits on the
// listener and accepts). The leader serves the connection it accepted itself, so a connection
// never waits for another thread to wake before it is read; once it would first wait on a
// peer, it hands the turn to the thread that became idle last (its stack, heap and caches are
// still warm), or to a new thread when none waits. Threads that wait longer than their linger
// time end.
struct ConnectionWorkers {
  std::mutex mutex;
  std::vector<std::shared_ptr<WaitingWorker>> waiting;  // most recently idle last
  bool closing = false;                                 // gateway stopped: waiting threads end
  platform::Socket listener;                            // open from start until stop or failure
  platform::Socket stop_read;                           // the stop channel's reading end
  std::shared_ptr<std::atomic<bool>> finished;          // the running listener's failure flag
  bool listening = false;  // the listener takes connections: a free turn may be taken
  bool leading = false;    // a thread holds the turn (or it is on its way to one)
  std::condition_variable turn_free;  // the listener's owner waits on it before closing
  // The turn holder's alone: the time-out set on the listener for the connections it accepts,
  // and whether every connection waiting to be accepted was made after it was set.
  std::optional<std::chrono::milliseconds> listener_timeout;
  bool listener_settled = false;
};

// Accepted connections whose head has not been read and checked yet, oldest first. They have
// a small share of their own, so peers that never send a whole head cannot take the slots of
// callers that carry the token.
struct UncheckedConnections {
  std::mutex mutex;
  std::deque<platform::Socket> sockets;
};

// Shared by the listener and every connection thread.
struct ServingState {
  std::atomic<std::size_t> connections{0};  // connections served after their head (the cap counts these)
  UncheckedConnections unchecked;
  ConnectionWorkers workers;
  RouteProviderCache route_provider;
  UpstreamPool upstreams;
};

struct GatewayState {
  std::mutex mutex;  // start, stop and status
  std::optional<Listener> listener;
  std::shared_ptr<ServingState> serving = std::make_shared<ServingState>();

  GatewayState() = default;
  GatewayState(const GatewayState&) = delete;
  GatewayState& operator=(const GatewayState&) = delete;
  ~GatewayState();  // stops the listener
};

}  // namespace corvane::gateway
