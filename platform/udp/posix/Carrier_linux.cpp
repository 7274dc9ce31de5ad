// The carrier rule on Linux. A disconnected interface keeps its routes (marked linkdown) and the
// stack still loops a limited broadcast back to the sender, so without this check a send with the
// cable out "works" and the program would hear its own echo. The route and the interface come
// from rtnetlink: RTM_GETROUTE for 255.255.255.255, then RTM_GETLINK for the outgoing interface.
#include "Carrier.h"

#include "ErrnoError.h"

#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

namespace udp::posix {
namespace {

// One rtnetlink socket for the duration of a check.
class RouteSocket {
public:
    RouteSocket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~RouteSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;

    bool Open() const { return m_fd >= 0; }

    // Sends one request and returns the first reply message of the same sequence number, or
    // nothing when no reply could be had. The kernel answers rtnetlink requests while sending
    // them, so the reply is read without blocking.
    std::optional<std::vector<uint8_t>> Ask(nlmsghdr& request)
    {
        request.nlmsg_seq = ++m_seq;
        if (::send(m_fd, &request, request.nlmsg_len, 0) != static_cast<ssize_t>(request.nlmsg_len))
            return std::nullopt;
        std::vector<uint8_t> buffer(32768); // a link reply with all its attributes fits
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0)
            return std::nullopt;
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != m_seq)
                continue;
            const auto* begin = reinterpret_cast<const uint8_t*>(h);
            return std::vector<uint8_t>(begin, begin + h->nlmsg_len);
        }
        return std::nullopt;
    }

private:
    int m_fd;
    uint32_t m_seq = 0;
};

// The errno of an NLMSG_ERROR reply (0 for an acknowledgement), or nothing for another reply.
std::optional<int> ReplyError(const std::vector<uint8_t>& reply)
{
    const auto* h = reinterpret_cast<const nlmsghdr*>(reply.data());
    if (h->nlmsg_type != NLMSG_ERROR || h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
        return std::nullopt;
    return -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
}

struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    char attributes[64];
};

struct LinkRequest {
    nlmsghdr header;
    ifinfomsg link;
};

} // namespace

namespace {

// The interface a datagram to 255.255.255.255 would leave through. An error when there is no
// route at all; nothing when the kernel gives no answer or no interface (the send decides then).
struct BroadcastRoute {
    std::optional<int> interfaceIndex;
    SocketError error;
};

BroadcastRoute FindBroadcastRoute(RouteSocket& rtnl)
{
    RouteRequest req{};
    req.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    req.header.nlmsg_type = RTM_GETROUTE;
    req.header.nlmsg_flags = NLM_F_REQUEST;
    req.route.rtm_family = AF_INET;
    req.route.rtm_dst_len = 32;
    auto* dst = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.header.nlmsg_len));
    dst->rta_type = RTA_DST;
    dst->rta_len = RTA_LENGTH(sizeof(in_addr_t));
    const in_addr_t broadcast = htonl(INADDR_BROADCAST);
    std::memcpy(RTA_DATA(dst), &broadcast, sizeof broadcast);
    req.header.nlmsg_len = NLMSG_ALIGN(req.header.nlmsg_len) + RTA_ALIGN(dst->rta_len);

    const auto route = rtnl.Ask(req.header);
    if (!route)
        return {};
    if (const auto err = ReplyError(*route))
        return {std::nullopt, *err == ENETUNREACH || *err == EHOSTUNREACH ? ErrnoError(ENETUNREACH) : SocketError{}};
    const auto* rh = reinterpret_cast<const nlmsghdr*>(route->data());
    if (rh->nlmsg_type != RTM_NEWROUTE)
        return {};
    const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(rh));
    BroadcastRoute found;
    int attrLen = static_cast<int>(RTM_PAYLOAD(rh));
    for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen))
        if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
            int index;
            std::memcpy(&index, RTA_DATA(a), sizeof index);
            found.interfaceIndex = index;
        }
    return found;
}

// Whether the interface is up with a carrier; true when the kernel gives no answer.
bool HasCarrier(RouteSocket& rtnl, int interfaceIndex)
{
    LinkRequest req{};
    req.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    req.header.nlmsg_type = RTM_GETLINK;
    req.header.nlmsg_flags = NLM_F_REQUEST;
    req.link.ifi_family = AF_UNSPEC;
    req.link.ifi_index = interfaceIndex;
    const auto link = rtnl.Ask(req.header);
    if (!link || ReplyError(*link))
        return true;
    const auto* lh = reinterpret_cast<const nlmsghdr*>(link->data());
    if (lh->nlmsg_type != RTM_NEWLINK || lh->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return true;
    const unsigned flags = static_cast<const ifinfomsg*>(NLMSG_DATA(lh))->ifi_flags;
    // IFF_LOWER_UP follows the carrier at once; IFF_RUNNING (the operational state) a moment later.
    return (flags & IFF_UP) != 0 && (flags & IFF_LOWER_UP) != 0 && (flags & IFF_RUNNING) != 0;
}

} // namespace

SocketError CheckLimitedBroadcastCarrier()
{
    RouteSocket rtnl;
    if (!rtnl.Open())
        return {};
    const BroadcastRoute route = FindBroadcastRoute(rtnl);
    if (route.error)
        return route.error;
    if (route.interfaceIndex && !HasCarrier(rtnl, *route.interfaceIndex))
        return ErrnoError(ENETUNREACH);
    return {};
}

} // namespace udp::posix
