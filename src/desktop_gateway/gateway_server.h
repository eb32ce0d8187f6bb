#pragma once
// The local gateway: one process-wide listener on 127.0.0.1 (port from the settings), one
// thread per connection up to a cap, one request per connection.
#include <string>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane::gateway {

// {ok, port, running[, url after a fresh start]} or an error text.
Result<nlohmann::json> start_local_gateway();
// {ok, port, running: false}.
Result<nlohmann::json> stop_local_gateway();
struct GatewayStatus {
  bool configured = false;  // Claude Desktop points at the local route
  int port = 0;
  bool running = false;
  std::string url;
};
GatewayStatus local_gateway_status();
// {configured, port, running, url}.
nlohmann::json to_json(const GatewayStatus& status);

// Connection threads alive right now (for tests and benchmarks).
std::size_t active_gateway_connections();

}  // namespace corvane::gateway
