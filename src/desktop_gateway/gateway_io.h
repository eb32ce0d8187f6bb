#pragma once
// One accepted gateway connection: reading a request with its limits and deadlines, and
// writing replies. Every connection serves exactly one request.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"
#include "platform/socket.h"

namespace corvane::gateway {

struct Connection {
  platform::Socket socket;
  // Run once, before the thread serving the connection first waits on a peer (this side's
  // client or the provider); later calls do nothing. The server hands its listener's turn on
  // to another thread here.
  std::function<void()> before_wait;
  bool write_shut = false;  // our side was shut once the reply had gone out whole

  void about_to_wait() {
    if (!before_wait) return;
    auto run = std::move(before_wait);
    before_wait = nullptr;
    run();
  }

  // Our reply has no length: the client reads it to the connection's end, which this gives it.
  void end_reply() {
    if (write_shut) return;
    platform::shutdown_socket(socket, platform::ShutdownHow::Write);
    write_shut = true;
  }
};

struct GatewayRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, unique, trimmed
  std::string body;

  // The value of a header (names are lower case), or null.
  const std::string* header(std::string_view name) const;
};

// The limits of one read, from the settings.
struct ReadLimits {
  std::size_t piece = 8192;
  std::size_t head_buffer_limit = 65535;
  std::size_t max_head = 65536;
  std::uint64_t max_body = 67108864;
  std::chrono::milliseconds read_timeout{30000};
  std::chrono::milliseconds head_deadline{30000};
  std::chrono::milliseconds body_deadline{120000};
};
ReadLimits read_limits_from_settings();

// A request whose head is read and checked; its body holds what arrived with the head.
struct PendingRequest {
  GatewayRequest request;
  std::uint64_t length = 0;  // the announced body length
};

// The head with its limits; the body is left for read_gateway_body, so a caller can refuse
// the request before taking in a body of up to the largest size.
Result<PendingRequest> read_gateway_head(Connection& conn, const ReadLimits& limits);
// Reads the rest of the body (growing with what arrives) until it holds the announced length.
Status read_gateway_body(Connection& conn, const ReadLimits& limits, PendingRequest& pending);
// Head and body in one go.
Result<GatewayRequest> read_gateway_request(Connection& conn, const ReadLimits& limits);

// Writes all bytes (retrying interrupted writes); the system's text on failure.
Status write_all(Connection& conn, std::string_view bytes);

// The registered reason phrase, or "Error".
std::string_view reason_phrase(int status);

Status write_response_head(Connection& conn, std::uint16_t status, std::string_view content_type,
                           std::string_view extra_lines);
// The bytes write_response_head writes.
std::string response_head_bytes(std::uint16_t status, std::string_view content_type, std::string_view extra_lines);
Status write_json_response(Connection& conn, std::uint16_t status, const nlohmann::json& value);
Status write_gateway_error(Connection& conn, std::uint16_t status, std::string_view message);

// The whole reply of write_gateway_error as bytes (used where the reply must go out at once).
std::string gateway_error_bytes(std::uint16_t status, std::string_view message);

// The text used when a peer stays silent past a time-out or deadline.
std::string timeout_text();

}  // namespace corvane::gateway
