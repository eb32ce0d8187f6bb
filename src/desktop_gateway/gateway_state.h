#pragma once
// What the program keeps for its local gateway: the listener, the connections whose head is
// being read and those being served, the route provider read last and the idle upstream
// connections. The application handle owns one; the gateway stops when the last handle lets
// go of it. Connection threads hold only the serving part, which they keep alive until they end.
#include <atomic>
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

struct Listener {
  platform::Socket stop_write;  // the stop channel's sending end
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

// A connection thread waiting for its next connection.
struct WaitingWorker {
  std::condition_variable wake;
  std::optional<platform::Socket> handed;  // the connection given to it
};

// Connection threads that finished a connection and wait for the next one. The one that
// became idle last gets the next connection: its stack, heap and caches are still warm, and
// the others run out their linger time and end.
struct ConnectionWorkers {
  std::mutex mutex;
  std::vector<WaitingWorker*> waiting;  // most recently idle last
  bool closing = false;                 // gateway stopped: waiting threads end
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
