// Loopback TCP sockets with Winsock: started once on first use, listeners bound plainly
// (listener_options), sockets not inherited by child processes, WSAPoll for waiting.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/socket.h"
#include "platform/windows/socket_pair.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {
namespace {

std::error_code wsa_error() { return {::WSAGetLastError(), std::system_category()}; }

SOCKET handle_of(Socket s) { return static_cast<SOCKET>(s.handle); }
Socket socket_of(SOCKET h) { return Socket{h == INVALID_SOCKET ? Socket::kNone : static_cast<std::uintptr_t>(h)}; }

// Winsock for the whole run of the program, started by the first socket made.
std::error_code start_winsock() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  return result == 0 ? std::error_code() : std::error_code(result, std::system_category());
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A TCP socket that child processes do not inherit.
std::error_code new_socket(SOCKET& out) {
  if (auto ec = start_winsock()) return ec;
  out = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (out == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL) {
    // Systems without the no-inherit flag.
    out = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (out != INVALID_SOCKET) ::SetHandleInformation(reinterpret_cast<HANDLE>(out), HANDLE_FLAG_INHERIT, 0);
  }
  return out == INVALID_SOCKET ? wsa_error() : std::error_code();
}

}  // namespace

// Microsoft's "Using SO_REUSEADDR and SO_EXCLUSIVEADDRUSE": since Windows Server 2003 a
// second socket binds a port in use only when the first one set SO_REUSEADDR, so a plain
// bind is already this program's alone; SO_EXCLUSIVEADDRUSE adds that the port cannot be
// bound again while connections it accepted are in TIME_WAIT, which the gateway (ending
// every connection itself) leaves behind for minutes after each stop.
ListenerOptions listener_options() { return {.reuse_address = false, .exclusive_address = false}; }

std::error_code listen_loopback(std::uint16_t port, int backlog, Socket& out) {
  out = Socket{};
  SOCKET s = INVALID_SOCKET;
  if (auto ec = new_socket(s)) return ec;
  const ListenerOptions options = listener_options();
  const BOOL one = TRUE;
  if (options.reuse_address) {
    (void)::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  }
  if (options.exclusive_address) {
    (void)::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  }
  const sockaddr_in addr = loopback(port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, backlog > 0 ? backlog : SOMAXCONN) != 0) {
    const std::error_code ec = wsa_error();
    ::closesocket(s);
    return ec;
  }
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    const std::error_code ec = wsa_error();
    ::closesocket(s);
    return ec;
  }
  out = socket_of(s);
  return {};
}

std::error_code local_port(Socket socket, std::uint16_t& port) {
  port = 0;
  sockaddr_in addr{};
  int len = sizeof addr;
  if (::getsockname(handle_of(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return wsa_error();
  port = ntohs(addr.sin_port);
  return {};
}

AcceptOutcome accept_connection(Socket listener, Socket& out, std::error_code& error) {
  out = Socket{};
  error.clear();
  const SOCKET s = ::accept(handle_of(listener), nullptr, nullptr);
  if (s != INVALID_SOCKET) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // An accepted socket inherits the listener's non-blocking mode: connections start blocking.
    u_long blocking = 0;
    (void)::ioctlsocket(s, FIONBIO, &blocking);
    out = socket_of(s);
    return AcceptOutcome::Accepted;
  }
  const int e = ::WSAGetLastError();
  error = {e, std::system_category()};
  if (e == WSAEWOULDBLOCK) return AcceptOutcome::NoneWaiting;
  if (e == WSAEINTR || e == WSAECONNRESET || e == WSAECONNABORTED) return AcceptOutcome::PeerGone;
  if (e == WSAEMFILE || e == WSAENOBUFS) return AcceptOutcome::Exhausted;
  return AcceptOutcome::Failed;
}

std::error_code begin_connect_loopback(std::uint16_t port, Socket& out, bool& pending) {
  out = Socket{};
  pending = false;
  SOCKET s = INVALID_SOCKET;
  if (auto ec = new_socket(s)) return ec;
  u_long non_blocking = 1;
  (void)::ioctlsocket(s, FIONBIO, &non_blocking);
  // Windows sends a refused SYN again (about a second on loopback) before it reports the port
  // closed; nothing on loopback is lost, so no retransmission is asked for (systems before
  // Windows 10 2004 refuse the control code and keep their default).
  TCP_INITIAL_RTO_PARAMETERS rto = win::loopback_connect_rto();
  DWORD returned = 0;
  (void)::WSAIoctl(s, SIO_TCP_INITIAL_RTO, &rto, sizeof rto, nullptr, 0, &returned, nullptr, nullptr);
  const sockaddr_in addr = loopback(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
      const std::error_code ec = wsa_error();
      ::closesocket(s);
      return ec;
    }
    pending = true;
  }
  out = socket_of(s);
  return {};
}

std::error_code end_connect(Socket socket, std::chrono::milliseconds timeout) {
  const SOCKET s = handle_of(socket);
  WSAPOLLFD p{s, POLLWRNORM, 0};
  const int ready = ::WSAPoll(&p, 1, wait_milliseconds(timeout));
  if (ready <= 0) return ready == 0 ? std::error_code(WSAETIMEDOUT, std::system_category()) : wsa_error();
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    error = ::WSAGetLastError();
  }
  if (error == 0 && (p.revents & (POLLERR | POLLHUP)) != 0) error = WSAECONNREFUSED;
  if (error != 0) return {error, std::system_category()};
  return {};
}

std::error_code set_blocking(Socket socket, bool blocking) {
  u_long mode = blocking ? 0 : 1;
  if (::ioctlsocket(handle_of(socket), FIONBIO, &mode) != 0) return wsa_error();
  return {};
}

std::error_code set_timeouts(Socket socket, std::chrono::milliseconds timeout) {
  const DWORD ms = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 1, 0x7FFFFFFF));
  if (::setsockopt(handle_of(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0 ||
      ::setsockopt(handle_of(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0) {
    return wsa_error();
  }
  return {};
}

void set_no_delay(Socket socket) {
  BOOL one = TRUE;
  (void)::setsockopt(handle_of(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Winsock hands an accepted socket its listener's non-blocking mode, and promises nothing of
// its other options: each accepted socket gets them itself.
std::error_code set_connection_options(Socket, std::chrono::milliseconds) { return {}; }

bool accepted_sockets_take_listener_options() { return false; }

std::error_code connection_options(Socket socket, std::chrono::milliseconds& read_timeout,
                                   std::chrono::milliseconds& write_timeout, bool& no_delay) {
  auto get = [&](int option, std::chrono::milliseconds& out) {
    DWORD ms = 0;
    int length = sizeof ms;
    if (::getsockopt(handle_of(socket), SOL_SOCKET, option, reinterpret_cast<char*>(&ms), &length) != 0) return false;
    out = std::chrono::milliseconds(ms);
    return true;
  };
  BOOL flag = FALSE;
  int length = sizeof flag;
  if (!get(SO_RCVTIMEO, read_timeout) || !get(SO_SNDTIMEO, write_timeout) ||
      ::getsockopt(handle_of(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&flag), &length) != 0) {
    return wsa_error();
  }
  no_delay = flag != FALSE;
  return {};
}

namespace {

// Whether the socket has bytes (or an end) to read now.
bool readable_now(SOCKET s) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, 0) > 0;
}

}  // namespace

std::error_code receive(Socket socket, char* data, std::size_t size, bool dont_wait, std::size_t& got) {
  got = 0;
  const SOCKET s = handle_of(socket);
  // Winsock has no per-call "don't wait": ask first.
  if (dont_wait && !readable_now(s)) return {WSAEWOULDBLOCK, std::system_category()};
  const int n = ::recv(s, data, static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF)), 0);
  if (n == SOCKET_ERROR) return wsa_error();
  got = static_cast<std::size_t>(n);
  return {};
}

std::error_code send_some(Socket socket, const char* data, std::size_t size, bool dont_wait, std::size_t& sent) {
  sent = 0;
  const SOCKET s = handle_of(socket);
  if (dont_wait) {
    WSAPOLLFD p{s, POLLWRNORM, 0};
    if (::WSAPoll(&p, 1, 0) <= 0 || (p.revents & POLLWRNORM) == 0) return {WSAEWOULDBLOCK, std::system_category()};
  }
  const int n = ::send(s, data, static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF)), 0);
  if (n == SOCKET_ERROR) return wsa_error();
  sent = static_cast<std::size_t>(n);
  return {};
}

bool would_block(const std::error_code& error) {
  return error.category() == std::system_category() &&
         (error.value() == WSAEWOULDBLOCK || error.value() == WSAETIMEDOUT);
}

bool interrupted(const std::error_code& error) {
  return error.category() == std::system_category() && error.value() == WSAEINTR;
}

void shutdown_socket(Socket socket, ShutdownHow how) {
  if (socket.valid()) (void)::shutdown(handle_of(socket), how == ShutdownHow::Write ? SD_SEND : SD_BOTH);
}

void close_socket(Socket& socket) {
  if (socket.valid()) ::closesocket(handle_of(socket));
  socket = Socket{};
}

std::error_code poll_sockets(PollEntry* entries, std::size_t count, std::chrono::milliseconds timeout, int& ready) {
  ready = 0;
  std::vector<WSAPOLLFD> fds(count);
  for (std::size_t i = 0; i < count; ++i) {
    SHORT events = 0;
    if (entries[i].want_read) events |= POLLRDNORM;
    if (entries[i].want_write) events |= POLLWRNORM;
    fds[i] = {handle_of(entries[i].socket), events, 0};
  }
  const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(count), wait_milliseconds(timeout));
  if (n == SOCKET_ERROR) return wsa_error();
  for (std::size_t i = 0; i < count; ++i) {
    const SHORT r = fds[i].revents;
    entries[i].readable = (r & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
    entries[i].writable = (r & POLLWRNORM) != 0;
    entries[i].failed = (r & (POLLERR | POLLNVAL)) != 0;
  }
  ready = n;
  return {};
}

namespace {

// Whether `accepted` is the other end of `ours`: its peer is our own local address and port.
bool ends_of_one_connection(Socket ours, Socket accepted) {
  sockaddr_in mine{};
  sockaddr_in peer{};
  int mine_size = sizeof mine;
  int peer_size = sizeof peer;
  if (::getsockname(handle_of(ours), reinterpret_cast<sockaddr*>(&mine), &mine_size) != 0) return false;
  if (::getpeername(handle_of(accepted), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return false;
  return mine.sin_port == peer.sin_port && mine.sin_addr.s_addr == peer.sin_addr.s_addr;
}

}  // namespace

std::error_code socket_pair(Socket& first, Socket& second) { return win::socket_pair_with(first, second, nullptr); }

namespace win {

TCP_INITIAL_RTO_PARAMETERS loopback_connect_rto() {
  return TCP_INITIAL_RTO_PARAMETERS{TCP_INITIAL_RTO_UNSPECIFIED_RTT, TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS};
}

std::error_code socket_pair_with(Socket& first, Socket& second, const std::function<void(std::uint16_t)>& listening) {
  first = second = Socket{};
  Socket listener;
  if (auto ec = listen_loopback(0, 4, listener)) return ec;
  std::uint16_t port = 0;
  if (auto ec = local_port(listener, port)) {
    close_socket(listener);
    return ec;
  }
  if (listening) listening(port);
  Socket a;
  if (auto ec = connect_loopback(port, std::chrono::milliseconds(5000), a)) {
    close_socket(listener);
    return ec;
  }
  Socket b;
  std::error_code ec;
  for (int i = 0; i < 500; ++i) {
    // The connection is complete on this side already: it waits in the backlog. Any local
    // program may connect to the port first: only our own other end is taken.
    const AcceptOutcome outcome = accept_connection(listener, b, ec);
    if (outcome == AcceptOutcome::Accepted && ends_of_one_connection(a, b)) break;
    if (outcome == AcceptOutcome::Accepted) {
      close_socket(b);
      b = Socket{};
      continue;
    }
    if (outcome != AcceptOutcome::NoneWaiting && outcome != AcceptOutcome::PeerGone) break;
    PollEntry entry{listener, true};
    int ready = 0;
    (void)poll_sockets(&entry, 1, std::chrono::milliseconds(10), ready);
  }
  close_socket(listener);
  if (!b.valid()) {
    close_socket(a);
    return ec ? ec : std::error_code(WSAETIMEDOUT, std::system_category());
  }
  first = a;
  second = b;
  return {};
}

}  // namespace win

std::string socket_error_message(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) {
    text.pop_back();
  }
  return text.empty() ? "Unknown error" : win::narrow(text);
}

}  // namespace corvane::platform
