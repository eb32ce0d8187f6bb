#include "desktop_gateway/gateway_io.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "lib/common/io_error.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"

namespace corvane::gateway {
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Length of the Unicode white-space character at i (0 when there is none).
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 ||
                                     at(2) == 0xAF)) {
    return 3;  // U+2000..200A, U+2028, U+2029, U+202F
  }
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    std::size_t w = white_space_at(s, i);
    if (w > 0) {
      if (start != std::string_view::npos) parts.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
      i += w;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  if (start != std::string_view::npos) parts.push_back(s.substr(start));
  return parts;
}

// One receive of at most `piece` bytes appended to `buffer`. A small piece that does not fit
// the buffer's room is read on the stack first, so a short request never makes the buffer
// (and the allocator) take a whole piece's size.
std::error_code receive_into(Connection& conn, std::string& buffer, std::size_t piece, bool dont_wait, std::size_t& n) {
  char scratch[16384];
  if (piece <= sizeof scratch && buffer.capacity() - buffer.size() < piece) {
    const std::error_code ec = platform::receive(conn.socket, scratch, piece, dont_wait, n);
    if (!ec) buffer.append(scratch, n);
    return ec;
  }
  const std::size_t old = buffer.size();
  buffer.resize(old + piece);
  const std::error_code ec = platform::receive(conn.socket, buffer.data() + old, piece, dont_wait, n);
  buffer.resize(old + (ec ? 0 : n));
  return ec;
}

// One read of at most `piece` bytes before the deadline: the count (0 = peer closed) or a
// failure text.
Result<std::size_t> read_piece(Connection& conn, std::string& buffer, std::size_t piece, Clock::time_point deadline,
                               std::chrono::milliseconds read_timeout) {
  bool try_first = true;  // data usually waits already: read before polling
  while (true) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) return fail(timeout_text());
    if (try_first) {
      try_first = false;
      std::size_t n = 0;
      const std::error_code ec = receive_into(conn, buffer, piece, true, n);
      if (!ec) return n;
      if (!platform::would_block(ec) && !platform::interrupted(ec)) return fail(platform::socket_error_text(ec));
    }
    conn.about_to_wait();
    auto wait = std::min(remaining, read_timeout);
    platform::PollEntry p{conn.socket, true};
    int ready = 0;
    if (const std::error_code ec = platform::poll_sockets(&p, 1, std::max(std::chrono::milliseconds(1), wait), ready)) {
      if (platform::interrupted(ec)) continue;
      return fail(platform::socket_error_text(ec));
    }
    if (ready == 0) return fail(timeout_text());  // the read time-out or the deadline passed
    std::size_t n = 0;
    const std::error_code ec = receive_into(conn, buffer, piece, false, n);
    if (ec) {
      if (platform::interrupted(ec)) continue;
      if (platform::would_block(ec)) return fail(timeout_text());
      return fail(platform::socket_error_text(ec));
    }
    return n;
  }
}

// Decimal unsigned 64-bit number with at most one leading "+".
std::optional<std::uint64_t> parse_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

const std::string* GatewayRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return &v;
  }
  return nullptr;
}

ReadLimits read_limits_from_settings() {
  const auto& s = settings().desktop;
  ReadLimits l;
  l.piece = s.read_piece;
  l.head_buffer_limit = s.head_buffer_limit;
  l.max_head = s.max_head;
  l.max_body = s.max_body;
  l.read_timeout = s.socket_timeout;
  l.head_deadline = s.head_deadline;
  l.body_deadline = s.body_deadline;
  return l;
}

std::string timeout_text() { return io_error_text(EAGAIN); }

Result<PendingRequest> read_gateway_head(Connection& conn, const ReadLimits& limits) {
  std::string buffer;
  const auto head_deadline = Clock::now() + limits.head_deadline;
  while (buffer.size() < 4) {
    auto n = read_piece(conn, buffer, limits.piece, head_deadline, limits.read_timeout);
    if (!n) return fail(n.error());
    if (*n == 0) return fail("请求头不完整");
  }
  std::size_t searched = 0;
  std::size_t head_len = 0;
  while (true) {
    std::size_t from = searched >= 3 ? searched - 3 : 0;
    std::size_t pos = std::string_view(buffer).find(kHeadEnd, from);
    if (pos != std::string_view::npos) {
      head_len = pos + kHeadEnd.size();
      break;
    }
    searched = buffer.size();
    if (buffer.size() > limits.head_buffer_limit) return fail("请求头过大");
    auto n = read_piece(conn, buffer, limits.piece, head_deadline, limits.read_timeout);
    if (!n) return fail(n.error());
    if (*n == 0) return fail("请求头不完整");
  }
  if (head_len > limits.max_head) return fail("请求头过大");
  std::string_view head(buffer.data(), head_len);
  if (!valid_utf8(head)) return fail("请求头编码无效");

  PendingRequest pending;
  GatewayRequest& request = pending.request;
  std::size_t line_start = 0;
  bool first = true;
  while (line_start <= head.size()) {
    std::size_t end = head.find("\r\n", line_start);
    std::string_view line = head.substr(line_start, end == std::string_view::npos ? std::string_view::npos : end - line_start);
    line_start = end == std::string_view::npos ? head.size() + 1 : end + 2;
    if (first) {
      first = false;
      auto parts = split_white_space(line);
      if (parts.size() != 3 || !parts[2].starts_with("HTTP/1.")) return fail("请求行无效");
      request.method = parts[0];
      request.target = parts[1];
      continue;
    }
    if (line.empty()) continue;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return fail("请求头无效");
    std::string name = ascii_lower(trim(line.substr(0, colon)));
    std::string value = trim(line.substr(colon + 1));
    if (request.header(name) != nullptr) return fail("请求头重复");
    request.headers.emplace_back(std::move(name), std::move(value));
  }

  if (request.header("transfer-encoding") != nullptr) return fail("请使用 Content-Length 发送 JSON 请求");
  std::uint64_t length = 0;
  if (const std::string* cl = request.header("content-length")) {
    auto parsed = parse_length(*cl);
    if (!parsed) return fail("Content-Length 无效");
    if (*parsed > limits.max_body) return fail("请求体过大");
    length = *parsed;
  } else if (request.method == "POST") {
    return fail("缺少 Content-Length");
  }

  pending.length = length;
  // What already came after the head, cut to the announced length.
  pending.request.body = buffer.substr(head_len, static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size() - head_len)));
  return pending;
}

Status read_gateway_body(Connection& conn, const ReadLimits& limits, PendingRequest& pending) {
  // The buffer grows with what arrives, never ahead of it by the announced length.
  std::string& body = pending.request.body;
  const auto body_deadline = Clock::now() + limits.body_deadline;
  const std::size_t want = static_cast<std::size_t>(pending.length);
  while (body.size() < want) {
    std::size_t piece = std::min(limits.piece, want - body.size());
    auto n = read_piece(conn, body, std::max<std::size_t>(piece, 1), body_deadline, limits.read_timeout);
    if (!n) return fail(n.error());
    if (*n == 0) return fail("请求体不完整");
  }
  return {};
}

Result<GatewayRequest> read_gateway_request(Connection& conn, const ReadLimits& limits) {
  auto pending = read_gateway_head(conn, limits);
  if (!pending) return fail(pending.error());
  if (auto body = read_gateway_body(conn, limits, *pending); !body) return fail(body.error());
  return std::move(pending->request);
}

Status write_all(Connection& conn, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t n = 0;
    // Before the first wait: a write that would wait lets conn.before_wait run first.
    const bool look_first = static_cast<bool>(conn.before_wait);
    if (const std::error_code ec = platform::send_some(conn.socket, bytes.data(), bytes.size(), look_first, n)) {
      if (platform::interrupted(ec)) continue;
      if (look_first && platform::would_block(ec)) {
        conn.about_to_wait();
        continue;
      }
      return fail(platform::socket_error_text(ec));
    }
    bytes.remove_prefix(n);
  }
  return {};
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "Error";
  }
}

namespace {
std::string head_bytes(std::uint16_t status, std::string_view content_type, std::string_view extra_lines) {
  std::string out = "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += reason_phrase(status);
  out += "\r\nContent-Type: ";
  out += content_type;
  out += "\r\nConnection: close\r\nCache-Control: no-store\r\n";
  out += extra_lines;
  out += "\r\n";
  return out;
}

std::string json_reply_bytes(std::uint16_t status, const json& value) {
  std::string body = value.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out = head_bytes(status, "application/json", "Content-Length: " + std::to_string(body.size()) + "\r\n");
  out += body;
  return out;
}

json error_object(std::string_view message) {
  return json{{"type", "error"}, {"error", {{"type", "local_gateway_error"}, {"message", std::string(message)}}}};
}
}  // namespace

Status write_response_head(Connection& conn, std::uint16_t status, std::string_view content_type,
                           std::string_view extra_lines) {
  return write_all(conn, head_bytes(status, content_type, extra_lines));
}

std::string response_head_bytes(std::uint16_t status, std::string_view content_type, std::string_view extra_lines) {
  return head_bytes(status, content_type, extra_lines);
}

Status write_json_response(Connection& conn, std::uint16_t status, const json& value) {
  // Head and body in one write: one segment on the wire for small replies.
  return write_all(conn, json_reply_bytes(status, value));
}

Status write_gateway_error(Connection& conn, std::uint16_t status, std::string_view message) {
  return write_json_response(conn, status, error_object(message));
}

std::string gateway_error_bytes(std::uint16_t status, std::string_view message) {
  return json_reply_bytes(status, error_object(message));
}

}  // namespace corvane::gateway
