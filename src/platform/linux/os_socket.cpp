// Loopback TCP sockets on Linux: descriptors, close-on-exec, MSG_NOSIGNAL on every send.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/socket.h"

namespace corvane::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

int fd_of(Socket s) { return static_cast<int>(s.handle); }
Socket socket_of(int fd) { return Socket{fd < 0 ? Socket::kNone : static_cast<std::uintptr_t>(fd)}; }

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

ListenerOptions listener_options() { return {.reuse_address = true, .exclusive_address = false}; }

std::error_code listen_loopback(std::uint16_t port, int backlog, Socket& out) {
  out = Socket{};
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return last_error();
  if (listener_options().reuse_address) {
    int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  const sockaddr_in addr = loopback(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog > 0 ? backlog : SOMAXCONN) != 0) {
    const std::error_code ec = last_error();
    ::close(fd);
    return ec;
  }
  out = socket_of(fd);
  return {};
}

std::error_code local_port(Socket socket, std::uint16_t& port) {
  port = 0;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return last_error();
  port = ntohs(addr.sin_port);
  return {};
}

AcceptOutcome accept_connection(Socket listener, Socket& out, std::error_code& error) {
  out = Socket{};
  error.clear();
  const int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    out = socket_of(fd);
    return AcceptOutcome::Accepted;
  }
  const int e = errno;
  error = {e, std::generic_category()};
  if (e == EAGAIN || e == EWOULDBLOCK) return AcceptOutcome::NoneWaiting;
  if (e == EINTR || e == ECONNABORTED) return AcceptOutcome::PeerGone;
  if (e == EPROTO || e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM || e == EPERM) {
    return AcceptOutcome::Exhausted;
  }
  return AcceptOutcome::Failed;
}

std::error_code begin_connect_loopback(std::uint16_t port, Socket& out, bool& pending) {
  out = Socket{};
  pending = false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return last_error();
  const sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) {
      const std::error_code ec = last_error();
      ::close(fd);
      return ec;
    }
    pending = true;
  }
  out = socket_of(fd);
  return {};
}

std::error_code end_connect(Socket socket, std::chrono::milliseconds timeout) {
  pollfd p{fd_of(socket), POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, wait_milliseconds(timeout));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return ready == 0 ? std::error_code(ETIMEDOUT, std::generic_category()) : last_error();
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) return {error, std::generic_category()};
  return {};
}

std::error_code set_blocking(Socket socket, bool blocking) {
  const int flags = ::fcntl(fd_of(socket), F_GETFL, 0);
  if (flags < 0) return last_error();
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd_of(socket), F_SETFL, wanted) != 0) return last_error();
  return {};
}

std::error_code set_timeouts(Socket socket, std::chrono::milliseconds timeout) {
  timeout = std::max(timeout, std::chrono::milliseconds(1));
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_of(socket), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      ::setsockopt(fd_of(socket), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    return last_error();
  }
  return {};
}

void set_no_delay(Socket socket) {
  int one = 1;
  (void)::setsockopt(fd_of(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// An accepted socket is a copy of its listener's: time-outs and TCP_NODELAY come with it. The
// file status flags do not, so accept4 without SOCK_NONBLOCK hands out a blocking socket.
std::error_code set_connection_options(Socket listener, std::chrono::milliseconds timeout) {
  if (const std::error_code ec = set_timeouts(listener, timeout)) return ec;
  int one = 1;
  if (::setsockopt(fd_of(listener), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) return last_error();
  return {};
}

bool accepted_sockets_take_listener_options() { return true; }

std::error_code connection_options(Socket socket, std::chrono::milliseconds& read_timeout,
                                   std::chrono::milliseconds& write_timeout, bool& no_delay) {
  auto get = [&](int option, std::chrono::milliseconds& out) {
    timeval tv{};
    socklen_t length = sizeof tv;
    if (::getsockopt(fd_of(socket), SOL_SOCKET, option, &tv, &length) != 0) return false;
    out = std::chrono::milliseconds(static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000);
    return true;
  };
  int flag = 0;
  socklen_t length = sizeof flag;
  if (!get(SO_RCVTIMEO, read_timeout) || !get(SO_SNDTIMEO, write_timeout) ||
      ::getsockopt(fd_of(socket), IPPROTO_TCP, TCP_NODELAY, &flag, &length) != 0) {
    return last_error();
  }
  no_delay = flag != 0;
  return {};
}

std::error_code receive(Socket socket, char* data, std::size_t size, bool dont_wait, std::size_t& got) {
  got = 0;
  const ssize_t n = ::recv(fd_of(socket), data, size, dont_wait ? MSG_DONTWAIT : 0);
  if (n < 0) return last_error();
  got = static_cast<std::size_t>(n);
  return {};
}

std::error_code send_some(Socket socket, const char* data, std::size_t size, bool dont_wait, std::size_t& sent) {
  sent = 0;
  const ssize_t n = ::send(fd_of(socket), data, size, MSG_NOSIGNAL | (dont_wait ? MSG_DONTWAIT : 0));
  if (n < 0) return last_error();
  sent = static_cast<std::size_t>(n);
  return {};
}

bool would_block(const std::error_code& error) {
  return error.category() == std::generic_category() && (error.value() == EAGAIN || error.value() == EWOULDBLOCK);
}

bool interrupted(const std::error_code& error) {
  return error.category() == std::generic_category() && error.value() == EINTR;
}

void shutdown_socket(Socket socket, ShutdownHow how) {
  if (socket.valid()) (void)::shutdown(fd_of(socket), how == ShutdownHow::Write ? SHUT_WR : SHUT_RDWR);
}

void close_socket(Socket& socket) {
  if (socket.valid()) ::close(fd_of(socket));
  socket = Socket{};
}

std::error_code poll_sockets(PollEntry* entries, std::size_t count, std::chrono::milliseconds timeout, int& ready) {
  ready = 0;
  std::vector<pollfd> fds(count);
  for (std::size_t i = 0; i < count; ++i) {
    short events = 0;
    if (entries[i].want_read) events |= POLLIN;
    if (entries[i].want_write) events |= POLLOUT;
    fds[i] = {fd_of(entries[i].socket), events, 0};
  }
  const int n = ::poll(fds.data(), static_cast<nfds_t>(count), wait_milliseconds(timeout));
  if (n < 0) return last_error();
  for (std::size_t i = 0; i < count; ++i) {
    const short r = fds[i].revents;
    entries[i].readable = (r & (POLLIN | POLLHUP | POLLERR)) != 0;
    entries[i].writable = (r & POLLOUT) != 0;
    entries[i].failed = (r & (POLLERR | POLLNVAL)) != 0;
  }
  ready = n;
  return {};
}

std::error_code socket_pair(Socket& first, Socket& second) {
  first = second = Socket{};
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return last_error();
  first = socket_of(fds[0]);
  second = socket_of(fds[1]);
  return {};
}

std::string socket_error_message(int code) { return std::generic_category().message(code); }

}  // namespace corvane::platform
