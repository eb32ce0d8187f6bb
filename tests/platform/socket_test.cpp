// The loopback socket seam (platform/socket.h), the same on both builds: Winsock in the
// Windows build, run under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "platform/socket.h"

namespace corvane::platform {
namespace {
using namespace std::chrono_literals;

// A listener on a free loopback port, closed at the end.
struct Listening {
  Socket socket;
  std::uint16_t port = 0;
  Listening() {
    EXPECT_FALSE(listen_loopback(0, 4, socket));
    EXPECT_FALSE(local_port(socket, port));
  }
  ~Listening() { close_socket(socket); }
};

// Waits (bounded) for the listener's connection and accepts it.
Socket accept_one(Socket listener) {
  for (int i = 0; i < 100; ++i) {
    PollEntry entry{listener, true};
    int ready = 0;
    EXPECT_FALSE(poll_sockets(&entry, 1, 100ms, ready));
    Socket accepted;
    std::error_code ec;
    if (accept_connection(listener, accepted, ec) == AcceptOutcome::Accepted) return accepted;
  }
  return {};
}

std::string receive_all(Socket s) {
  std::string out;
  char buf[4096];
  for (;;) {
    std::size_t got = 0;
    if (receive(s, buf, sizeof buf, false, got) || got == 0) return out;
    out.append(buf, got);
  }
}

TEST(Sockets, ListenerIsForThisProgramAlone) {
  Listening first;
  ASSERT_NE(first.port, 0);
  Socket second;
  EXPECT_TRUE(listen_loopback(first.port, 4, second)) << "a second listener on the same port was allowed";
  close_socket(second);
}

// The gateway ends every connection itself, so each stop leaves its port's connections in
// TIME_WAIT for minutes; Windows refuses a bind under SO_EXCLUSIVEADDRUSE while they live.
TEST(Sockets, ListenerOptionsLetARestartBindPastTimeWait) {
  EXPECT_FALSE(listener_options().exclusive_address);
}

TEST(Sockets, AcceptReadWriteAndEnd) {
  Listening l;
  Socket none;
  std::error_code ec;
  EXPECT_EQ(accept_connection(l.socket, none, ec), AcceptOutcome::NoneWaiting);
  EXPECT_FALSE(none.valid());

  Socket client;
  ASSERT_FALSE(connect_loopback(l.port, 5s, client));
  Socket server = accept_one(l.socket);
  ASSERT_TRUE(server.valid());
  ASSERT_FALSE(set_timeouts(server, 10s));
  set_no_delay(server);

  // Nothing sent yet: a read that must not wait says so.
  char byte = 0;
  std::size_t got = 0;
  const std::error_code empty = receive(server, &byte, 1, true, got);
  EXPECT_TRUE(would_block(empty)) << socket_error_text(empty);

  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::size_t sent = 0;
  ASSERT_FALSE(send_some(client, request.data(), request.size(), false, sent));
  EXPECT_EQ(sent, request.size());
  shutdown_socket(client, ShutdownHow::Write);
  EXPECT_EQ(receive_all(server), request);

  const std::string reply(200000, 'r');  // more than one buffer
  std::size_t done = 0;
  while (done < reply.size()) {
    ASSERT_FALSE(send_some(server, reply.data() + done, reply.size() - done, false, sent));
    done += sent;
  }
  shutdown_socket(server, ShutdownHow::Write);
  EXPECT_EQ(receive_all(client), reply);
  close_socket(server);
  close_socket(client);
  EXPECT_FALSE(client.valid());
}

TEST(Sockets, ABlockingReadPastItsTimeoutWouldBlock) {
  Listening l;
  Socket client;
  ASSERT_FALSE(connect_loopback(l.port, 5s, client));
  Socket server = accept_one(l.socket);
  ASSERT_TRUE(server.valid());
  ASSERT_FALSE(set_timeouts(server, 20ms));
  char buf[16];
  std::size_t got = 0;
  const std::error_code ec = receive(server, buf, sizeof buf, false, got);
  EXPECT_TRUE(would_block(ec)) << socket_error_text(ec);
  close_socket(server);
  close_socket(client);
}

// An accepted connection is served blocking, with its time-outs and without delay, whether it
// took the options from its listener or was given them itself (and also when a listener that
// carries them gives them again).
TEST(Sockets, AcceptedConnectionsCarryTheConnectionOptions) {
  struct Case {
    bool on_listener;
    bool from_listener;
  };
  for (const Case c : {Case{true, true}, Case{false, false}, Case{true, false}}) {
    SCOPED_TRACE(std::to_string(c.on_listener) + std::to_string(c.from_listener));
    Listening l;
    if (c.on_listener) {
      ASSERT_FALSE(set_connection_options(l.socket, 2000ms));
    }
    Socket client;
    ASSERT_FALSE(connect_loopback(l.port, 5s, client));
    Socket accepted = accept_one(l.socket);
    ASSERT_TRUE(accepted.valid());
    EXPECT_FALSE(set_accepted_options(accepted, 2000ms, c.from_listener));
    std::chrono::milliseconds read_timeout{0}, write_timeout{0};
    bool no_delay = false;
    EXPECT_FALSE(connection_options(accepted, read_timeout, write_timeout, no_delay));
    EXPECT_EQ(read_timeout, 2000ms);
    EXPECT_EQ(write_timeout, 2000ms);
    EXPECT_TRUE(no_delay);
    // Blocking: a read waits for a byte sent a moment later instead of answering that none is
    // there yet.
    std::thread later([&] {
      std::this_thread::sleep_for(50ms);
      std::size_t sent = 0;
      EXPECT_FALSE(send_some(client, "x", 1, false, sent));
    });
    char byte = 0;
    std::size_t got = 0;
    const std::error_code read_error = receive(accepted, &byte, 1, false, got);
    later.join();
    EXPECT_FALSE(read_error) << socket_error_text(read_error);
    EXPECT_EQ(got, 1u);
    close_socket(accepted);
    close_socket(client);
  }
}

TEST(Sockets, PairWakesAPoll) {
  Socket a, b;
  ASSERT_FALSE(socket_pair(a, b));
  PollEntry quiet{b, true};
  int ready = -1;
  ASSERT_FALSE(poll_sockets(&quiet, 1, 0ms, ready));
  EXPECT_EQ(ready, 0);
  EXPECT_FALSE(quiet.readable);

  const char one = 1;
  std::size_t sent = 0;
  ASSERT_FALSE(send_some(a, &one, 1, false, sent));
  PollEntry woken{b, true};
  ASSERT_FALSE(poll_sockets(&woken, 1, 10s, ready));
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(woken.readable);
  // The far end gone also wakes it.
  char got_byte = 0;
  std::size_t got = 0;
  ASSERT_FALSE(receive(b, &got_byte, 1, false, got));
  close_socket(a);
  PollEntry ended{b, true};
  ASSERT_FALSE(poll_sockets(&ended, 1, 10s, ready));
  EXPECT_TRUE(ended.readable || ended.failed);
  close_socket(b);
}

TEST(Sockets, ConnectingWhereNobodyListensFailsAndLeavesNoSocket) {
  std::uint16_t port = 0;
  {
    Listening gone;
    port = gone.port;
  }
  for (const auto timeout : {5000ms, std::chrono::milliseconds::max()}) {
    Socket client;
    EXPECT_TRUE(connect_loopback(port, timeout, client)) << timeout.count();
    EXPECT_FALSE(client.valid()) << timeout.count();
  }
  // A time-out past what the system's waits count still connects.
  Listening l;
  Socket client;
  ASSERT_FALSE(connect_loopback(l.port, std::chrono::milliseconds::max(), client));
  EXPECT_TRUE(client.valid());
  close_socket(client);
}

TEST(Sockets, WaitsCountWholeMillisecondsWithinAnInt) {
  const struct {
    std::chrono::milliseconds timeout;
    int expected;
  } cases[] = {
      {-5ms, 0},
      {0ms, 0},
      {1500ms, 1500},
      {std::chrono::milliseconds(std::numeric_limits<int>::max()), std::numeric_limits<int>::max()},
      {std::chrono::milliseconds(std::numeric_limits<int>::max()) + 1ms, std::numeric_limits<int>::max()},
      {std::chrono::milliseconds::max(), std::numeric_limits<int>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(wait_milliseconds(c.timeout), c.expected) << c.timeout.count();
}

TEST(Sockets, ErrorTextCarriesTheCode) {
  Listening l;
  Socket again;
  const std::error_code ec = listen_loopback(l.port, 4, again);
  ASSERT_TRUE(ec);
  const std::string text = socket_error_text(ec);
  const std::string tail = " (os error " + std::to_string(ec.value()) + ")";
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

}  // namespace
}  // namespace corvane::platform
