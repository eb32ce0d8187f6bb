#pragma once
// Inside the Windows platform only: the loopback pair behind `socket_pair`, with a look at its
// listener's port before its own connection is made (tests connect a stranger there first),
// and the initial-retransmission setting of loopback connects.
#include <winsock2.h>
#include <mstcpip.h>

#include <cstdint>
#include <functional>
#include <system_error>

#include "platform/socket.h"

namespace corvane::platform::win {

// `socket_pair`; `listening` (when set) is called with the listener's port before the pair's
// own connection is made. A connection from anyone else is closed and never taken.
std::error_code socket_pair_with(Socket& first, Socket& second, const std::function<void(std::uint16_t)>& listening);

// What connect_loopback asks through SIO_TCP_INITIAL_RTO ("SIO_TCP_INITIAL_RTO control code"):
// the system's round-trip estimate and no SYN retransmission, so a closed port is reported
// on its first refusal.
TCP_INITIAL_RTO_PARAMETERS loopback_connect_rto();

}  // namespace corvane::platform::win
