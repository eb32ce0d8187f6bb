// The socket seam's Windows form on Winsock's bind rules (run under Wine): the listener asks
// no other socket to share its port, and one that asks to share it is refused.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/socket.h"

namespace corvane::platform {
namespace {

// SO_REUSEADDR on Windows lets a later socket bind a port in use; with neither option the
// first socket keeps the port, and TIME_WAIT does not hold a restart back.
TEST(WindowsSockets, ListenerBindsPlainly) {
  const ListenerOptions options = listener_options();
  EXPECT_FALSE(options.reuse_address);
  EXPECT_FALSE(options.exclusive_address);
}

TEST(WindowsSockets, AnotherSocketAskingToShareALiveListenersPortIsRefused) {
  Socket listener;
  ASSERT_FALSE(listen_loopback(0, 4, listener));
  std::uint16_t port = 0;
  ASSERT_FALSE(local_port(listener, port));

  const SOCKET other = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(other, INVALID_SOCKET);
  const BOOL one = TRUE;
  ASSERT_EQ(::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int bound = ::bind(other, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int error = bound == 0 ? 0 : ::WSAGetLastError();
  ::closesocket(other);
  close_socket(listener);
  EXPECT_NE(bound, 0) << "a socket with SO_REUSEADDR shared the listener's port";
  // The port in use, or access to it refused (the answer when the first socket shares nothing).
  EXPECT_TRUE(error == WSAEADDRINUSE || error == WSAEACCES) << error;
}

}  // namespace
}  // namespace corvane::platform
