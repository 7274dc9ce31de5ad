// The carrier rule on Linux. A disconnected interface keeps its routes (marked linkdown) and the
// stack still loops a limited broadcast back to the sender, so without this check a send with the
// cable out "works" and the program would hear its own echo. The route and the interface come
// from rtnetlink: RTM_GETROUTE for 255.255.255.255, then RTM_GETLINK for the outgoing interface.
//
// The rule only adds the failure that Linux hides. When rtnetlink itself is unavailable (no
// netlink socket, a request that cannot be sent, no usable reply), it steps aside and the send
// goes ahead exactly as it would without the rule; the send then decides.
#include "Carrier.h"
#include "udp/LinkState.h"

#include "ErrnoError.h"
#include "RtnetlinkReply.h"
#include "UniqueFd.h"

#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>
#include <vector>

namespace udp::posix {
namespace {

// Senders other than the kernel can reach a netlink socket; this many of their datagrams are
// read past before the lookup gives up.
constexpr int kMaxDatagramsPerReply = 16;

// One rtnetlink socket for the duration of a check.
class RouteSocket {
public:
    RouteSocket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}

    bool Open() const { return static_cast<bool>(m_fd); }

    // Sends one request and reads what is waiting until `parse` makes out its reply. The kernel
    // answers rtnetlink requests while they are sent, so nothing here blocks; a default (Unusable)
    // reply when none came.
    template <class Reply>
    Reply Ask(nlmsghdr& request, Reply (*parse)(const uint8_t*, size_t, uint32_t, uint32_t))
    {
        request.nlmsg_seq = ++m_seq;
        if (::send(m_fd.Get(), &request, request.nlmsg_len, 0) != static_cast<ssize_t>(request.nlmsg_len))
            return {};
        for (int i = 0; i < kMaxDatagramsPerReply; ++i) {
            const std::optional<Datagram> datagram = Receive();
            if (!datagram)
                return {};
            const Reply reply = parse(datagram->bytes.data(), datagram->bytes.size(), datagram->sender, m_seq);
            if (reply.status != ReplyStatus::Unusable)
                return reply;
        }
        return {};
    }

private:
    static constexpr uint32_t kUnknownSender = UINT32_MAX;

    struct Datagram {
        std::vector<uint8_t> bytes;
        uint32_t sender = kUnknownSender; // nl_pid of the sender address; the kernel's is 0
    };

    // The next waiting datagram, whole: its length is peeked first, so a long reply is never
    // cut short. Nothing when none is waiting.
    std::optional<Datagram> Receive()
    {
        const ssize_t length = ::recv(m_fd.Get(), nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (length < 0)
            return std::nullopt;
        Datagram datagram;
        datagram.bytes.resize(static_cast<size_t>(length));
        sockaddr_nl from{};
        iovec iov{datagram.bytes.data(), datagram.bytes.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(m_fd.Get(), &msg, MSG_DONTWAIT);
        if (n < 0)
            return std::nullopt;
        if ((msg.msg_flags & MSG_TRUNC) != 0)
            datagram.bytes.clear(); // consumed, but not whole: unusable
        else
            datagram.bytes.resize(static_cast<size_t>(n));
        if (msg.msg_namelen == sizeof from && from.nl_family == AF_NETLINK)
            datagram.sender = from.nl_pid;
        return datagram;
    }

    UniqueFd m_fd;
    uint32_t m_seq = 0;
};

struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    rtattr destination;
    in_addr_t destinationAddress;
};

struct LinkRequest {
    nlmsghdr header;
    ifinfomsg link;
};

// The kernel's route lookup for 255.255.255.255, as a single route would answer it.
RouteReply AskBroadcastRoute(RouteSocket& rtnl)
{
    static_assert(sizeof(RouteRequest) == NLMSG_LENGTH(sizeof(rtmsg)) + RTA_LENGTH(sizeof(in_addr_t)));
    RouteRequest req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = RTM_GETROUTE;
    req.header.nlmsg_flags = NLM_F_REQUEST;
    req.route.rtm_family = AF_INET;
    req.route.rtm_dst_len = 32;
    req.destination.rta_type = RTA_DST;
    req.destination.rta_len = RTA_LENGTH(sizeof(in_addr_t));
    req.destinationAddress = htonl(INADDR_BROADCAST);
    return rtnl.Ask(req.header, &ParseRouteReply);
}

LinkReply AskLink(RouteSocket& rtnl, uint32_t interfaceIndex)
{
    LinkRequest req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = RTM_GETLINK;
    req.header.nlmsg_flags = NLM_F_REQUEST;
    req.link.ifi_family = AF_UNSPEC;
    req.link.ifi_index = static_cast<int>(interfaceIndex);
    return rtnl.Ask(req.header, &ParseLinkReply);
}

// Up with a carrier. IFF_LOWER_UP follows the carrier at once; IFF_RUNNING (the operational
// state) a moment later.
bool HasCarrier(uint32_t flags)
{
    return (flags & IFF_UP) != 0 && (flags & IFF_LOWER_UP) != 0 && (flags & IFF_RUNNING) != 0;
}

} // namespace

namespace {
thread_local LinkStateLookup g_lastLookup = LinkStateLookup::NotNeeded;
} // namespace

SocketError CheckLimitedBroadcastCarrier()
{
    g_lastLookup = LinkStateLookup::Unread;
    RouteSocket rtnl;
    if (!rtnl.Open())
        return {}; // no rtnetlink: the send decides
    const RouteReply route = AskBroadcastRoute(rtnl);
    if (route.status == ReplyStatus::Failed) {
        g_lastLookup = LinkStateLookup::Read; // the kernel answered: there is no such route
        return route.error == ENETUNREACH || route.error == EHOSTUNREACH ? ErrnoError(ENETUNREACH) : SocketError{};
    }
    if (route.status != ReplyStatus::Answered || !route.outputInterface)
        return {};
    const LinkReply link = AskLink(rtnl, *route.outputInterface);
    if (link.status != ReplyStatus::Answered)
        return {};
    g_lastLookup = LinkStateLookup::Read;
    if (!HasCarrier(link.flags))
        return ErrnoError(ENETUNREACH);
    return {};
}

} // namespace udp::posix

namespace udp {

LinkStateLookup LastLinkStateLookup()
{
    return posix::g_lastLookup;
}

} // namespace udp
