#include "platform/socket.h"

#include <algorithm>
#include <climits>

// What both forms of the socket seam do alike, over each form's own calls.
namespace corvane::platform {

std::error_code connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout, Socket& out) {
  out = Socket{};
  Socket s;
  bool pending = false;
  if (auto ec = begin_connect_loopback(port, s, pending)) return ec;
  if (pending) {
    if (auto ec = end_connect(s, timeout)) {
      close_socket(s);
      return ec;
    }
  }
  if (auto ec = set_blocking(s, true)) {
    close_socket(s);
    return ec;
  }
  out = s;
  return {};
}

std::error_code set_accepted_options(Socket socket, std::chrono::milliseconds timeout, bool from_listener) {
  if (from_listener && accepted_sockets_take_listener_options()) return {};
  if (const std::error_code ec = set_blocking(socket, true)) return ec;
  if (const std::error_code ec = set_timeouts(socket, timeout)) return ec;
  set_no_delay(socket);
  return {};
}

std::string socket_error_text(const std::error_code& error) {
  if (error.category() != std::system_category() && error.category() != std::generic_category()) return error.message();
  return socket_error_message(error.value()) + " (os error " + std::to_string(error.value()) + ")";
}

int wait_milliseconds(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::clamp<long long>(timeout.count(), 0, INT_MAX));
}

}  // namespace corvane::platform
