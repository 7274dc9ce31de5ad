#pragma once
// Whether a broadcast send could read the state of the link it leaves through, and which link
// that was. Linux needs that state for its carrier rule; where it cannot be read by any way (a
// sandbox that forbids netlink and the interface ioctls) the send still goes out, and a caller
// can tell its users so.
#include <cstdint>

namespace udp {

enum class LinkStateLookup {
    NotNeeded, // no broadcast was sent on this thread, or the platform needs no lookup (Windows, for a
               // broadcast along the route)
    Read,      // the route (or the chosen interface) and the interface's carrier were read
    Unread,    // they could not be read: the send went out without the carrier rule
};

// The outcome for the last broadcast send (SendTo to the limited broadcast address, or
// SendBroadcastVia) made on the calling thread, whether it went out or was refused.
LinkStateLookup LastLinkStateLookup();

// The interface that the last broadcast send made on the calling thread was meant for: the one
// the route lookup named for SendTo (also when the send was then refused for its carrier), the one
// asked for by SendBroadcastVia; 0 when there was none (no route, a lookup that could not be made,
// no send yet, or a platform that does not look the route up). Windows: the adapter its route
// table picks for a limited broadcast; there only the sockets of OpenLinkUdpSocket
// (udp/LinkSocket.h) record their sends.
uint32_t LastBroadcastInterface();

} // namespace udp
