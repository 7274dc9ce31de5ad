// The carrier rule on Linux. A disconnected interface keeps its routes (marked linkdown) and the
// stack still loops a limited broadcast back to the sender, so without this check a send with the
// cable out "works" and the program would hear its own echo. The route and the interface come
// from rtnetlink: RTM_GETROUTE for 255.255.255.255 with protocol UDP and both ports (so that a rule
// that routes by port is followed, as the send will follow it), then RTM_GETLINK for the outgoing
// interface. The send is then pinned to that interface, so that the interface checked is the one
// used.
//
// Where netlink is refused (a sandbox), a scratch socket connected to 255.255.255.255 asks the
// kernel for the route instead (its source port is its own, so a rule on the source port is not
// seen), its source address names the interface, and SIOCGIFFLAGS with ethtool's link state give
// the interface's state (InterfaceIoctl.h).
// Only when every way fails does the rule step aside: the send goes ahead as it would without it,
// and LastLinkStateLookup() says Unread.
#include "Carrier.h"
#include "udp/LinkState.h"
#include "udp/NetInterface.h"

#include "ErrnoError.h"
#include "InterfaceIoctl.h"
#include "Interfaces.h"
#include "RouteSocket.h"
#include "UniqueFd.h"

#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace udp::posix {
namespace {

thread_local LinkStateLookup g_lastLookup = LinkStateLookup::NotNeeded;
thread_local uint32_t g_lastInterface = 0;

struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    rtattr destination;
    in_addr_t destinationAddress;
    rtattr protocol;
    uint8_t protocolValue;
    uint8_t protocolPadding[3];
    rtattr sourcePort;
    uint16_t sourcePortValue;
    uint16_t sourcePortPadding;
    rtattr destinationPort;
    uint16_t destinationPortValue;
    uint16_t destinationPortPadding;
    rtattr source;
    in_addr_t sourceAddress;
};

static_assert(offsetof(RouteRequest, protocol) == NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(sizeof(in_addr_t)));
static_assert(offsetof(RouteRequest, sourcePort) - offsetof(RouteRequest, protocol) == RTA_SPACE(sizeof(uint8_t)));
static_assert(offsetof(RouteRequest, source) - offsetof(RouteRequest, destinationPort) == RTA_SPACE(sizeof(uint16_t)));
static_assert(sizeof(RouteRequest) - offsetof(RouteRequest, source) == RTA_SPACE(sizeof(in_addr_t)));

struct LinkRequest {
    nlmsghdr header;
    ifinfomsg link;
};

// The kernel's route lookup for a UDP datagram from `local` to 255.255.255.255:port. The
// source address goes in only when the socket is bound to one.
RouteReply AskBroadcastRoute(RouteSocket& rtnl, const sockaddr_in& local, uint16_t port)
{
    RouteRequest req{};
    req.header.nlmsg_type = RTM_GETROUTE;
    req.header.nlmsg_flags = NLM_F_REQUEST;
    req.route.rtm_family = AF_INET;
    req.route.rtm_dst_len = 32;
    req.destination.rta_type = RTA_DST;
    req.destination.rta_len = RTA_LENGTH(sizeof(in_addr_t));
    req.destinationAddress = htonl(INADDR_BROADCAST);
    req.protocol.rta_type = RTA_IP_PROTO;
    req.protocol.rta_len = RTA_LENGTH(sizeof(uint8_t));
    req.protocolValue = IPPROTO_UDP;
    req.sourcePort.rta_type = RTA_SPORT;
    req.sourcePort.rta_len = RTA_LENGTH(sizeof(uint16_t));
    req.sourcePortValue = local.sin_port;
    req.destinationPort.rta_type = RTA_DPORT;
    req.destinationPort.rta_len = RTA_LENGTH(sizeof(uint16_t));
    req.destinationPortValue = htons(port);
    req.source.rta_type = RTA_SRC;
    req.source.rta_len = RTA_LENGTH(sizeof(in_addr_t));
    req.sourceAddress = local.sin_addr.s_addr;
    const bool bound = local.sin_addr.s_addr != htonl(INADDR_ANY);
    if (bound)
        req.route.rtm_src_len = 32;
    req.header.nlmsg_len = static_cast<uint32_t>(bound ? sizeof req : offsetof(RouteRequest, source));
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

SocketError Refusal(int code, const std::string& why)
{
    SocketError e = ErrnoError(code);
    e.message = why;
    return e;
}

// The route's interface read: the verdict, in the words a send out one interface has.
BroadcastRoute Verdict(uint32_t index, uint32_t source, bool up, bool carrier)
{
    g_lastLookup = LinkStateLookup::Read;
    g_lastInterface = index;
    BroadcastRoute route{{}, index, source};
    if (!up)
        route.refusal = Refusal(ENETDOWN, "the interface is down");
    else if (!carrier)
        route.refusal = Refusal(ENETUNREACH, kNoCarrierText);
    return route;
}

BroadcastRoute NoRoute()
{
    g_lastLookup = LinkStateLookup::Read; // the kernel answered: there is no such route
    return {Refusal(ENETUNREACH, kNoBroadcastRouteText), 0, 0};
}

// Through rtnetlink; nothing when it cannot tell.
std::optional<BroadcastRoute> FromNetlink(int socketFd, const sockaddr_in& local, uint16_t port)
{
    RouteSocket rtnl;
    if (!rtnl.Open())
        return std::nullopt;
    const RouteReply route = AskBroadcastRoute(rtnl, local, port);
    if (route.status == ReplyStatus::Failed && (route.error == ENETUNREACH || route.error == EHOSTUNREACH))
        return NoRoute();
    if (route.status != ReplyStatus::Answered || !route.outputInterface)
        return std::nullopt;
    const uint32_t index = *route.outputInterface;
    const uint32_t source = route.preferredSource.value_or(0);
    const LinkReply link = AskLink(rtnl, index);
    if (link.status == ReplyStatus::Answered)
        return Verdict(index, source, (link.flags & IFF_UP) != 0, HasCarrier(link.flags));
    const auto name = IoctlInterfaceName(socketFd, index);
    const auto state = name ? IoctlInterfaceState(socketFd, *name) : std::nullopt;
    if (state)
        return Verdict(index, source, state->up, state->running);
    return std::nullopt;
}

// Through a scratch socket's route and the ioctls; nothing when it cannot tell.
std::optional<BroadcastRoute> FromScratchSocket(int socketFd, const sockaddr_in& local, uint16_t port)
{
    UniqueFd scratch(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    sockaddr_in from = local;
    from.sin_port = 0;
    if (!scratch || ::setsockopt(scratch.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        ::bind(scratch.Get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
        return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (::connect(scratch.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return errno == ENETUNREACH || errno == EHOSTUNREACH ? std::optional(NoRoute()) : std::nullopt;
    sockaddr_in source{};
    socklen_t size = sizeof source;
    if (::getsockname(scratch.Get(), reinterpret_cast<sockaddr*>(&source), &size) != 0)
        return std::nullopt;
    const auto addresses = IoctlAddresses(socketFd);
    if (!addresses)
        return std::nullopt;
    const auto owner = std::find_if(addresses->begin(), addresses->end(), [&](const IoctlAddress& a) {
        return std::memcmp(a.address.data(), &source.sin_addr, a.address.size()) == 0;
    });
    if (owner == addresses->end())
        return std::nullopt;
    const auto index = IoctlInterfaceIndex(socketFd, owner->device);
    const auto state = index ? IoctlInterfaceState(socketFd, owner->device) : std::nullopt;
    if (!state)
        return std::nullopt;
    return Verdict(*index, source.sin_addr.s_addr, state->up, state->running);
}

// A refusal of a send out one interface: the system's text, then why.
SocketError PinRefusal(int code, const std::string& why)
{
    SocketError e = ErrnoError(code);
    e.message += ": " + why;
    return e;
}

BroadcastRoute LookUp(int socketFd, const sockaddr_in& local, uint16_t port)
{
    if (auto route = FromNetlink(socketFd, local, port))
        return *route;
    if (auto route = FromScratchSocket(socketFd, local, port))
        return *route;
    return {}; // unread: the send decides
}

} // namespace

BroadcastRoute LookUpLimitedBroadcast(int socketFd, uint16_t port)
{
    g_lastLookup = LinkStateLookup::Unread;
    g_lastInterface = 0;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(socketFd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) {
        local = {};
        local.sin_family = AF_INET;
    }
    return LookUp(socketFd, local, port);
}

SocketError FindBroadcastRoute(uint16_t port, uint32_t& index)
{
    index = 0;
    UniqueFd scratch(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); // for the ioctls alone
    if (!scratch)
        return ErrnoError(errno);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port); // the probe's own port: a rule that routes by it is followed
    const LinkStateLookup lookup = g_lastLookup;
    const uint32_t last = g_lastInterface;
    const BroadcastRoute route = LookUp(scratch.Get(), local, port);
    g_lastLookup = lookup; // this is no send
    g_lastInterface = last;
    index = route.interfaceIndex;
    if (!route.refusal && !index)
        return {SocketErrc::Other, 0, "the route for 255.255.255.255 could not be looked up"};
    return route.refusal;
}

PinnedInterface CheckPinnedInterface(int socketFd, uint32_t index)
{
    g_lastLookup = LinkStateLookup::Unread;
    g_lastInterface = index;
    std::vector<NetInterface> interfaces;
    if (ReadInterfaces(socketFd, interfaces))
        return {}; // unread: pinned by index alone, the kernel picks the source
    g_lastLookup = LinkStateLookup::Read;
    const auto it = std::find_if(interfaces.begin(), interfaces.end(),
                                 [&](const NetInterface& i) { return i.index == index; });
    if (it == interfaces.end())
        return {PinRefusal(ENODEV, "no interface has the index " + std::to_string(index)), std::nullopt};
    if (!it->up)
        return {PinRefusal(ENETDOWN, "the interface is down"), std::nullopt};
    if (!it->running)
        return {PinRefusal(ENETUNREACH, "the interface has no carrier"), std::nullopt};
    if (it->addresses.empty())
        return {PinRefusal(EADDRNOTAVAIL, "the interface has no IPv4 address"), std::nullopt};
    const InterfaceAddress* own = it->SegmentAddress();
    if (!own)
        return {PinRefusal(EADDRNOTAVAIL, "the interface's address is a /" + std::to_string(it->addresses.front().prefixLength) +
                                           ": no broadcast segment"),
                std::nullopt};
    uint32_t source = 0;
    std::memcpy(&source, own->address.data(), sizeof source);
    return {{}, source};
}

} // namespace udp::posix

namespace udp {

SocketError FindBroadcastRoute(uint16_t port, uint32_t& index)
{
    return posix::FindBroadcastRoute(port, index);
}

LinkStateLookup LastLinkStateLookup()
{
    return posix::g_lastLookup;
}

uint32_t LastBroadcastInterface()
{
    return posix::g_lastInterface;
}

} // namespace udp
