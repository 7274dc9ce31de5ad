#pragma once
// Whether a send to the limited broadcast address could read the state of the link it leaves
// through. Linux needs that state for its carrier rule; where it cannot be read (a sandbox that
// forbids netlink) the send still goes out, and a caller can tell its users so.
namespace udp {

enum class LinkStateLookup {
    NotNeeded, // no broadcast was sent on this thread, or the platform needs no lookup (Windows)
    Read,      // the route and the interface's carrier were read
    Unread,    // they could not be read: the send went out without the carrier rule
};

// The outcome for the last broadcast send made on the calling thread.
LinkStateLookup LastLinkStateLookup();

} // namespace udp
