#pragma once
// The local gateway: one listener on 127.0.0.1 (port from the settings) per application
// handle, one connection thread per live connection (the threads take turns accepting, and
// the one that accepted a connection serves it; an idle thread waits a while for its next
// turn before it ends), one request per connection. Connections whose head is still
// awaited have a small share of their own; those past it count against the cap. The state lives
// in the handle's GatewayState; a handle without one reads as a gateway that cannot run.
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane::gateway {

// {ok, port, running[, url after a fresh start]} or an error text.
Result<nlohmann::json> start_local_gateway(const AppHandle& app);
// {ok, port, running: false}.
Result<nlohmann::json> stop_local_gateway(const AppHandle& app);
struct GatewayStatus {
  bool configured = false;  // Claude Desktop points at the local route
  int port = 0;
  bool running = false;
  std::string url;
};
GatewayStatus local_gateway_status(const AppHandle& app);
// {configured, port, running, url}.
nlohmann::json to_json(const GatewayStatus& status);

// Connections being served after their head was read, which the cap counts, and those whose
// head is still awaited, which have a smaller share of their own (for tests and benchmarks).
std::size_t active_gateway_connections(const AppHandle& app);
std::size_t unchecked_gateway_connections(const AppHandle& app);

}  // namespace corvane::gateway
