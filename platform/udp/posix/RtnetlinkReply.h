#pragma once
// The carrier rule's reading of the kernel's rtnetlink replies: pure functions over the bytes of
// one received datagram, with no socket and no system call in them. Whatever the bytes are, they
// read only inside [data, data + size) and return a verdict; anything they cannot vouch for is
// Unusable, never half-read.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace udp::posix {

enum class ReplyStatus {
    Unusable, // not the answer: another sender, another request, another type, malformed, truncated
    Failed,   // the kernel refused the request (NLMSG_ERROR); `error` holds its errno
    Answered, // the answer; the other fields are filled in
};

// The reply to RTM_GETROUTE for one destination.
struct RouteReply {
    ReplyStatus status = ReplyStatus::Unusable;
    int error = 0;                           // Failed: a positive errno
    std::optional<uint32_t> outputInterface; // Answered: RTA_OIF, when the route names an interface
    std::optional<uint32_t> preferredSource; // Answered: RTA_PREFSRC (network order), the source the
                                             // kernel would give a datagram along the route
};

// The reply to RTM_GETLINK for one interface.
struct LinkReply {
    ReplyStatus status = ReplyStatus::Unusable;
    int error = 0;      // Failed: a positive errno
    uint32_t flags = 0; // Answered: ifi_flags (IFF_UP, IFF_RUNNING, IFF_LOWER_UP...)
};

// `data` and `size`: one datagram as received, any alignment. `senderPortId`: nl_pid of the
// datagram's sender address; only the kernel (0) is believed. `sequence`: the request's
// nlmsg_seq; messages of other sequence numbers are skipped. The first message of the request's
// sequence number decides.
RouteReply ParseRouteReply(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence);
LinkReply ParseLinkReply(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence);

} // namespace udp::posix
