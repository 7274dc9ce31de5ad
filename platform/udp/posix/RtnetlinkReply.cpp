// Every field is copied out with memcpy after its bounds have been checked, so a reply of any
// length and alignment is safe to hand in. The kernel's own macros (NLMSG_OK, RTA_NEXT...) are not
// used: they work in int and trust the aligned length of the last message.
#include "RtnetlinkReply.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace udp::posix {
namespace {

constexpr size_t kAlignTo = 4; // NLMSG_ALIGNTO and RTA_ALIGNTO
constexpr int kMaxErrno = 4095; // the kernel's errors are -1 .. -4095

static_assert(sizeof(nlmsghdr) % kAlignTo == 0 && sizeof(rtmsg) % kAlignTo == 0);

template <class T>
T Read(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Moves `offset` past an item of `length` bytes and its padding, never past `size`.
void Advance(size_t& offset, size_t length, size_t size)
{
    offset += length;
    offset += std::min((kAlignTo - length % kAlignTo) % kAlignTo, size - offset);
}

// One message whose length has been checked against the datagram.
struct Message {
    nlmsghdr header;
    const uint8_t* payload; // header.nlmsg_len - sizeof(nlmsghdr) bytes
    size_t payloadSize;
};

// The first message of `sequence`; nothing when the datagram is not the kernel's, or when a
// malformed message header comes before one.
std::optional<Message> FindMessage(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence)
{
    if (senderPortId != 0 || data == nullptr)
        return std::nullopt;
    size_t offset = 0;
    while (size - offset >= sizeof(nlmsghdr)) {
        const auto header = Read<nlmsghdr>(data + offset);
        const size_t length = header.nlmsg_len;
        if (length < sizeof(nlmsghdr) || length > size - offset)
            return std::nullopt; // the rest cannot be delimited
        if (header.nlmsg_seq == sequence)
            return Message{header, data + offset + sizeof(nlmsghdr), length - sizeof(nlmsghdr)};
        Advance(offset, length, size);
    }
    return std::nullopt;
}

// True when `message` is an error report; then `reply` holds its errno, unless the report is
// short, an acknowledgement (0) or out of the kernel's range, which leaves it Unusable.
template <class Reply>
bool IsError(const Message& message, Reply& reply)
{
    if (message.header.nlmsg_type != NLMSG_ERROR)
        return false;
    if (message.payloadSize >= sizeof(nlmsgerr)) {
        const auto code = Read<int32_t>(message.payload);
        if (code < 0 && code >= -kMaxErrno) {
            reply.status = ReplyStatus::Failed;
            reply.error = -code;
        }
    }
    return true;
}

} // namespace

RouteReply ParseRouteReply(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence)
{
    RouteReply reply;
    const auto message = FindMessage(data, size, senderPortId, sequence);
    if (!message || IsError(*message, reply) || message->header.nlmsg_type != RTM_NEWROUTE ||
        message->payloadSize < sizeof(rtmsg) || Read<rtmsg>(message->payload).rtm_family != AF_INET)
        return reply;

    // The attributes fill the rest of the message exactly; one that does not fit spoils it all.
    const uint8_t* const payload = message->payload;
    const size_t end = message->payloadSize;
    std::optional<uint32_t> outputInterface;
    for (size_t offset = sizeof(rtmsg); offset < end;) {
        if (end - offset < sizeof(rtattr))
            return reply;
        const auto attribute = Read<rtattr>(payload + offset);
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > end - offset)
            return reply;
        if (attribute.rta_type == RTA_OIF) {
            if (attribute.rta_len != sizeof(rtattr) + sizeof(uint32_t))
                return reply;
            outputInterface = Read<uint32_t>(payload + offset + sizeof(rtattr));
        }
        Advance(offset, attribute.rta_len, end);
    }
    reply.status = ReplyStatus::Answered;
    reply.outputInterface = outputInterface;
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
