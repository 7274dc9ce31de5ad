#pragma once
// The carrier rule for sends to the limited broadcast address.
#include "udp/UdpSocket.h"

namespace udp::posix {

// Looks up the interface that a datagram to 255.255.255.255 would leave through (in the calling
// thread's network namespace). Returns "Network is unreachable" (ENETUNREACH) when there is no
// such route, or when the interface is down or has no carrier; an empty error otherwise. When the
// lookup itself cannot be made, it returns an empty error and leaves the verdict to the send.
SocketError CheckLimitedBroadcastCarrier();

} // namespace udp::posix
