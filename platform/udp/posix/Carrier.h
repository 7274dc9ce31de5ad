#pragma once
// The carrier rule for broadcast sends, and the checks of a send out one interface.
#include "udp/UdpSocket.h"

#include <cstdint>
#include <optional>

namespace udp::posix {

// Where a send to the limited broadcast address goes.
struct BroadcastRoute {
    SocketError refusal;         // set: do not send (no route, or its interface has no carrier)
    uint32_t interfaceIndex = 0; // the interface the route leaves by: pin the send to it; 0: unknown
    uint32_t source = 0;         // the route's source address (network order); 0 when none was given
};

// Looks up the route that a datagram from `socketFd` (its bound address and port) to
// 255.255.255.255:`port` takes, as the kernel will for the send: protocol UDP and both ports go
// into the lookup, so that policy routing by port agrees. Refuses (ENETUNREACH, ENETDOWN) with
// kNoBroadcastRouteText when there is no such route, or when its interface is down or has no
// carrier with the words a send out that interface would have.
// When no way of looking it up works, it refuses nothing and leaves the verdict to the send.
BroadcastRoute LookUpLimitedBroadcast(int socketFd, uint16_t port);

// For a send out the interface `index`: the interface's own address (network order) to send from,
// or the refusal (gone, down, without a carrier, without an IPv4 address). When the interfaces
// cannot be read by any way, it refuses nothing and gives no address.
struct PinnedInterface {
    SocketError refusal;
    std::optional<uint32_t> source;
};
PinnedInterface CheckPinnedInterface(int socketFd, uint32_t index);

// udp::FindBroadcastRoute (NetInterface.h), with the probe's port as the source port too.
SocketError FindBroadcastRoute(uint16_t port, uint32_t& index);

} // namespace udp::posix
