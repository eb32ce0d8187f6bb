#pragma once
// TCP sockets on the loopback address: listening for this program alone, accepting,
// connecting, reading and writing with time-outs, waiting on several sockets, and the
// system's text for a socket error. A descriptor here, a Winsock SOCKET on Windows (Winsock
// is started once, on first use). Errors are the system's codes as std::error_code.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace corvane::platform {

// A socket of the system: a plain value, ended by close_socket.
struct Socket {
  static constexpr std::uintptr_t kNone = ~std::uintptr_t{0};
  std::uintptr_t handle = kNone;

  bool valid() const { return handle != kNone; }
  friend bool operator==(const Socket&, const Socket&) = default;
};

// A socket listening on 127.0.0.1:`port` (0: a free port the system picks), non-blocking,
// that no other program can share, and that a restart binds again at once although the
// connections it ended linger in TIME_WAIT: `listener_options()` are set before its bind.
// A `backlog` of 0 or less is the system's largest.
std::error_code listen_loopback(std::uint16_t port, int backlog, Socket& out);

// The options a listener sets before its bind. Here SO_REUSEADDR: it lets a restart bind past
// TIME_WAIT, and a live listener still makes the bind fail. On Windows none: a plain bind
// already passes TIME_WAIT there and, since the first socket did not ask to share, no
// other socket can bind the port (SO_REUSEADDR would let one share a live port, and
// SO_EXCLUSIVEADDRUSE refuses every bind while connections of the port sit in TIME_WAIT).
struct ListenerOptions {
  bool reuse_address = false;      // SO_REUSEADDR
  bool exclusive_address = false;  // SO_EXCLUSIVEADDRUSE (Windows only)
};
ListenerOptions listener_options();

// The local port of a bound socket.
std::error_code local_port(Socket socket, std::uint16_t& port);

enum class AcceptOutcome {
  Accepted,
  NoneWaiting,  // nothing to accept now (a non-blocking listener)
  PeerGone,     // interrupted, or a peer that left before the accept: try again at once
  Exhausted,    // out of descriptors or memory for a moment: try again after a pause
  Failed,       // the listener is unusable
};

// Accepts one connection (never inherited by child processes); `error` holds the system's
// code when the outcome is not Accepted.
AcceptOutcome accept_connection(Socket listener, Socket& out, std::error_code& error);

// A blocking connection to 127.0.0.1:`port`, made within `timeout`.
std::error_code connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout, Socket& out);

std::error_code set_blocking(Socket socket, bool blocking);

// Connections a listener accepts are served blocking, with a time-out on every read and write
// and without Nagle's delay. Where an accepted socket takes its time-outs and no-delay from its
// listener (Linux), they are set on the listener: a connection whose handshake completes after
// that carries them from the start. Elsewhere (Windows) each accepted socket gets them itself.
//
// Sets on the listener what its connections take from it (nothing where they take nothing).
std::error_code set_connection_options(Socket listener, std::chrono::milliseconds timeout);
// Gives an accepted connection those options. `from_listener`: its handshake completed after
// set_connection_options(listener, `timeout`), so what it took from the listener is not set again.
std::error_code set_accepted_options(Socket socket, std::chrono::milliseconds timeout, bool from_listener);
// Whether an accepted socket takes its time-outs and no-delay from its listener here.
bool accepted_sockets_take_listener_options();
// The read and write time-outs and the no-delay flag as the system reports them.
std::error_code connection_options(Socket socket, std::chrono::milliseconds& read_timeout,
                                   std::chrono::milliseconds& write_timeout, bool& no_delay);
// The time-out of every blocking read and write (at least 1 ms).
std::error_code set_timeouts(Socket socket, std::chrono::milliseconds timeout);
void set_no_delay(Socket socket);

// One read of at most `size` bytes: `got` 0 means the peer closed. With `dont_wait` a
// socket with nothing to read answers at once with an error for which would_block() holds.
std::error_code receive(Socket socket, char* data, std::size_t size, bool dont_wait, std::size_t& got);
// One write (never raising SIGPIPE): `sent` bytes went out.
std::error_code send_some(Socket socket, const char* data, std::size_t size, bool dont_wait, std::size_t& sent);

// Whether the error means "not now": nothing to read or no room to write on a non-blocking
// socket, or a blocking read or write whose time-out passed.
bool would_block(const std::error_code& error);
// Whether a call was interrupted by a signal and may simply be repeated.
bool interrupted(const std::error_code& error);

enum class ShutdownHow { Write, Both };
void shutdown_socket(Socket socket, ShutdownHow how);
// Closes the socket (when valid) and leaves `socket` invalid.
void close_socket(Socket& socket);

struct PollEntry {
  Socket socket;
  bool want_read = false;
  bool want_write = false;
  // Answers:
  bool readable = false;  // data, an end or an error to pick up with receive/accept
  bool writable = false;
  bool failed = false;  // an error, a hang-up or an unusable socket
};

// Waits at most `timeout` until one entry is ready and fills the answers; `ready` is the
// number of ready entries (0 when the time passed).
std::error_code poll_sockets(PollEntry* entries, std::size_t count, std::chrono::milliseconds timeout, int& ready);

// Two connected sockets: a byte written to one wakes a poll on the other (another thread's
// stop message).
std::error_code socket_pair(Socket& first, Socket& second);

// The system's text for a socket error: the message for the code, then " (os error ",
// the decimal code and ")".
std::string socket_error_text(const std::error_code& error);

// ---- what each form supplies to the parts both share (socket.cpp) ----

// The system's message for a socket error's code, without the code.
std::string socket_error_message(int code);
// A new socket, non-blocking and never inherited by child processes, whose connection to
// 127.0.0.1:`port` has begun: `pending` while it is still under way. On failure the socket
// is closed and `out` stays invalid.
std::error_code begin_connect_loopback(std::uint16_t port, Socket& out, bool& pending);
// Waits at most `timeout` for a connection begun by begin_connect_loopback and answers how it
// ended (the system's time-out code when the time passed).
std::error_code end_connect(Socket socket, std::chrono::milliseconds timeout);
// A time-out as the system's waits take it: whole milliseconds, 0 to the largest int.
int wait_milliseconds(std::chrono::milliseconds timeout);

}  // namespace corvane::platform
