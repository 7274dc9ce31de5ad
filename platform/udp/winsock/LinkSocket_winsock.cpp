// Sends out one adapter (udp/LinkSocket.h) for the Winsock backend. A send out one adapter goes
// to that adapter's subnet-directed broadcast address, with the socket's sends pinned to that
// adapter (IP_UNICAST_IF, Vista and later): the address alone leaves by whichever adapter the
// route to that network prefers, which is another one when two adapters share the network (a
// laptop's Ethernet and Wi-Fi on one LAN). IP_PKTINFO's interface on a send (WSASendMsg) is not
// honoured everywhere (Wine ignores it). A send along the route takes the pin off first, and
// notes the adapter the route table picks for it (udp/LinkState.h). Datagrams are read with
// WSARecvMsg (an extension that WSAIoctl hands out) with IP_PKTINFO, which tells the adapter each
// one arrived on; where it is missing, recvfrom reads them without.
#include "udp/LinkSocket.h"
#include "udp/LinkState.h"

#include "Adapters.h"
#include "WinsockUdpSocket.h"

#include <mswsock.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace udp {
namespace winsock {
namespace {

// What the last broadcast send on this thread looked up.
thread_local LinkStateLookup t_lastLookup = LinkStateLookup::NotNeeded;
thread_local uint32_t t_lastInterface = 0;

SocketError Refusal(int code, const std::string& why)
{
    SocketError e = WinsockError(code);
    e.message += ": " + why;
    return e;
}

uint32_t NetworkOrder(uint32_t value) // x86 is little-endian; htonl lives in WS2_32 itself
{
    return (value >> 24) | ((value >> 8) & 0xff00) | ((value << 8) & 0xff0000) | (value << 24);
}

// The adapter of IP_PKTINFO among a received datagram's control data; 0 when it is not there. The
// headers' WSA_CMSG_NXTHDR is not used: each header is checked against the buffer here.
uint32_t ArrivalAdapter(const WSAMSG& msg)
{
    const auto* control = reinterpret_cast<const unsigned char*>(msg.Control.buf);
    const size_t size = msg.Control.len;
    const size_t dataOffset = WSA_CMSG_SPACE(0);
    for (size_t offset = 0; size - offset >= sizeof(WSACMSGHDR);) {
        WSACMSGHDR header;
        std::memcpy(&header, control + offset, sizeof header);
        if (header.cmsg_len < sizeof header || header.cmsg_len > size - offset)
            break;
        if (header.cmsg_level == IPPROTO_IP && header.cmsg_type == IP_PKTINFO &&
            header.cmsg_len >= dataOffset + sizeof(IN_PKTINFO)) {
            IN_PKTINFO info;
            std::memcpy(&info, control + offset + dataOffset, sizeof info);
            return info.ipi_ifindex;
        }
        offset += WSA_CMSGHDR_ALIGN(header.cmsg_len);
    }
    return 0;
}

class WinsockLinkSocket final : public WinsockUdpSocket, public ILinkSends {
public:
    using WinsockUdpSocket::WinsockUdpSocket;

    SocketError Open()
    {
        if (SocketError e = WinsockUdpSocket::Open())
            return e;
        // Without them, datagrams are still read, with their adapter unknown.
        const DWORD on = TRUE;
        GUID recvMsg = WSAID_WSARECVMSG;
        DWORD size = 0;
        if (Api().WSAIoctl &&
            Api().setsockopt(Handle(), IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on) == 0 &&
            Api().WSAIoctl(Handle(), SIO_GET_EXTENSION_FUNCTION_POINTER, &recvMsg, sizeof recvMsg, &m_recvMsg,
                           sizeof m_recvMsg, &size, nullptr, nullptr) != 0)
            m_recvMsg = nullptr;
        return {};
    }

    SocketError ReceiveFrom(void* buffer, size_t capacity, Datagram& datagram) override
    {
        if (!m_recvMsg)
            return WinsockUdpSocket::ReceiveFrom(buffer, capacity, datagram);
        sockaddr_in peer{};
        datagram.interfaceIndex = 0;
        datagram.truncated = false;
        alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
        WSABUF data{capacity > INT_MAX ? INT_MAX : static_cast<ULONG>(capacity), static_cast<char*>(buffer)};
        WSAMSG msg{};
        msg.name = reinterpret_cast<sockaddr*>(&peer);
        msg.namelen = sizeof peer;
        msg.lpBuffers = &data;
        msg.dwBufferCount = 1;
        msg.Control = {sizeof control, control};
        DWORD received = 0;
        if (m_recvMsg(Handle(), &msg, &received, nullptr, nullptr) == SOCKET_ERROR)
            return Received(SOCKET_ERROR, Api().WSAGetLastError(), peer, datagram);
        datagram.truncated = (msg.dwFlags & MSG_TRUNC) != 0;
        datagram.interfaceIndex = ArrivalAdapter(msg);
        return Received(static_cast<int>(received), 0, peer, datagram);
    }

    SocketError SendTo(const void* data, size_t size, const std::string& ip, uint16_t port, size_t& sent) override
    {
        sent = 0;
        bool noRoute = false;
        if (ip == kLimitedBroadcast) {
            t_lastLookup = LinkStateLookup::NotNeeded;
            // Windows sends it out of the adapter its route table picks: that is the link checked.
            t_lastInterface = BestInterfaceFor({255, 255, 255, 255}, &noRoute);
        }
        if (SocketError e = PinSends(0))
            return e; // it would leave by the adapter of the last send out one
        SocketError e = Send(data, size, ip, port, sent);
        if (e && noRoute)
            e.message = kNoBroadcastRouteText; // the words the Linux backend has for it
        return e;
    }

    SocketError SendBroadcastVia(const void* data, size_t size, uint16_t port, uint32_t interfaceIndex,
                                 size_t& sent) override
    {
        sent = 0;
        t_lastLookup = LinkStateLookup::Unread;
        t_lastInterface = interfaceIndex;
        std::vector<NetInterface> adapters;
        if (SocketError e = ReadAdapters(adapters))
            return e; // without the adapter's address there is nothing to send to
        t_lastLookup = LinkStateLookup::Read;
        const NetInterface* adapter = nullptr;
        for (const NetInterface& i : adapters)
            if (i.index == interfaceIndex)
                adapter = &i;
        if (!adapter)
            return Refusal(WSAENETDOWN, "no adapter has the index " + std::to_string(interfaceIndex));
        if (!adapter->up)
            return Refusal(WSAENETDOWN, "the adapter is down");
        if (!adapter->running)
            return Refusal(WSAENETUNREACH, "the adapter has no carrier");
        if (adapter->addresses.empty())
            return Refusal(WSAEADDRNOTAVAIL, "the adapter has no IPv4 address");
        const InterfaceAddress* segment = adapter->SegmentAddress();
        if (!segment)
            return Refusal(WSAEADDRNOTAVAIL, "the adapter's address is a /" +
                                                 std::to_string(adapter->addresses.front().prefixLength) +
                                                 ": no broadcast segment");
        const InterfaceAddress& own = *segment;
        // Without the pin (Windows XP has no IP_UNICAST_IF) the broadcast still leaves by the
        // adapter the route to its network prefers, which is this one unless two share it; but
        // never while the pin of an earlier send holds another adapter.
        if (SocketError e = PinSends(interfaceIndex); e && m_pinnedTo != 0)
            return e;
        const InterfaceAddress to{own.Broadcast(), 32};
        return Send(data, size, to.Text(), port, sent);
    }

private:
    // Pins the socket's sends to the adapter `interfaceIndex`, or takes the pin off with 0.
    // IP_UNICAST_IF takes the index in network order for IPv4.
    SocketError PinSends(uint32_t interfaceIndex)
    {
        if (m_pinnedTo == interfaceIndex)
            return {};
        const DWORD value = NetworkOrder(interfaceIndex);
        const char* option = reinterpret_cast<const char*>(&value);
        if (Api().setsockopt(Handle(), IPPROTO_IP, IP_UNICAST_IF, option, sizeof value) != 0)
            return LastError();
        m_pinnedTo = interfaceIndex;
        return {};
    }

    LPFN_WSARECVMSG m_recvMsg = nullptr;
    uint32_t m_pinnedTo = 0; // the adapter that IP_UNICAST_IF holds the sends to; 0: none
};

} // namespace
} // namespace winsock

std::unique_ptr<IUdpSocket> OpenLinkUdpSocket(SocketError& error)
{
    return winsock::OpenWinsockSocket<winsock::WinsockLinkSocket>(error);
}

// A broadcast along the route needs no lookup: Windows drops a disconnected adapter's addresses
// itself. A send out one adapter reads the adapter.
LinkStateLookup LastLinkStateLookup()
{
    return winsock::t_lastLookup;
}

uint32_t LastBroadcastInterface()
{
    return winsock::t_lastInterface;
}

} // namespace udp
