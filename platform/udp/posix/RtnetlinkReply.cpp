/*
 * Turns one received netlink datagram into a verdict on a route or link request. Both parsers take
 * the same path: pick the message that carries the request's sequence number, let an error report
 * settle the result, then check type and size before reading the payload. The reply starts as
 * Unusable, so an early return needs no cleanup.
 */
#include "RtnetlinkReply.h"

#include "NetlinkMessage.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace udp::posix {
namespace {

using netlink::Message;
using netlink::Read;

// The attribute walk below starts at sizeof(rtmsg) without rounding up, which is right only while
// that size is a multiple of the netlink alignment.
static_assert(sizeof(nlmsghdr) % netlink::kAlignTo == 0 && sizeof(rtmsg) % netlink::kAlignTo == 0);

// The first message of `sequence`; nothing when the datagram is not the kernel's, or when a
// malformed message header comes before one.
std::optional<Message> FindMessage(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence)
{
    if (senderPortId != 0 || data == nullptr)
        return std::nullopt;
    std::optional<Message> found;
    netlink::ForEachMessage(data, size, [&](const Message& message) {
        if (message.header.nlmsg_seq == sequence)
            found = message;
        // Stops at the first match: with sequences 6, 7, 7 and a request of 7, the second message
        // is kept.
        return !found;
    });
    return found;
}

// True when `message` is an error report; then `reply` holds its errno, unless the report is
// short, an acknowledgement (0) or out of the kernel's range, which leaves it Unusable.
template <class Reply>
bool IsError(const Message& message, Reply& reply)
{
    if (message.header.nlmsg_type != NLMSG_ERROR)
        return false;
    if (const int error = netlink::ErrorOf(message)) {
        reply.status = ReplyStatus::Failed;
        reply.error = error;
    }
    // True even for errno 0, so the caller never reads an error payload as a route or link.
    return true;
}

} // namespace

RouteReply ParseRouteReply(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence)
{
    RouteReply reply;
    const auto message = FindMessage(data, size, senderPortId, sequence);
    // The order matters: the size check must pass before Read touches the rtmsg.
    if (!message || IsError(*message, reply) || message->header.nlmsg_type != RTM_NEWROUTE ||
        message->payloadSize < sizeof(rtmsg) || Read<rtmsg>(message->payload).rtm_family != AF_INET)
        return reply;

    std::optional<uint32_t> outputInterface;
    std::optional<uint32_t> preferredSource;
    bool wellFormed = true;
    const bool fits = netlink::ForEachAttribute(
        message->payload, sizeof(rtmsg), message->payloadSize, [&](uint16_t type, const uint8_t* at, size_t length) {
            if (type != RTA_OIF && type != RTA_PREFSRC)
                return;
            const auto value = netlink::AttributeU32(at, length);
            // One bad value spoils the reply for good; a repeated attribute overwrites the earlier
            // one.
            wellFormed = wellFormed && value;
            (type == RTA_OIF ? outputInterface : preferredSource) = value;
        });
    if (!fits || !wellFormed)
        return reply;
    reply.status = ReplyStatus::Answered;
    reply.outputInterface = outputInterface;
    reply.preferredSource = preferredSource;
    return reply;
}

LinkReply ParseLinkReply(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence)
{
    LinkReply reply;
    const auto message = FindMessage(data, size, senderPortId, sequence);
    if (!message || IsError(*message, reply) || message->header.nlmsg_type != RTM_NEWLINK ||
        message->payloadSize < sizeof(ifinfomsg))
        return reply;
    reply.status = ReplyStatus::Answered;
    reply.flags = Read<ifinfomsg>(message->payload).ifi_flags;
    return reply;
}

} // namespace udp::posix
