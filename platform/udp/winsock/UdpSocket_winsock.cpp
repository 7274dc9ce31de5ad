// Winsock backend of udp/UdpSocket.h (Windows). Winsock is loaded by name at run time
// (WinsockApi.h): the component's creation fails when WS2_32.DLL cannot be loaded, and a socket's
// opening fails when WSAStartup does. Wait() blocks in WSAWaitForMultipleEvents on two events: the
// socket's FD_READ event (WSAEventSelect, which also makes the socket non-blocking) and a
// manual-reset wake event that Wake() sets. A datagram longer than the buffer fails recvfrom with
// WSAEMSGSIZE after it has been taken off the socket: that is reported as truncated. Datagrams are
// read with WSARecvMsg (an extension that WSAIoctl hands out) with IP_PKTINFO, which tells the
// adapter each one arrived on; where it is missing, recvfrom reads them without.
// No carrier rule: Windows removes a disconnected adapter's addresses, so a send with the cable
// out fails by itself. A send out one adapter goes to that adapter's subnet-directed broadcast
// address, with the socket's sends pinned to that adapter (IP_UNICAST_IF, Vista and later):
// the address alone leaves by whichever adapter the route to that network prefers, which is
// another one when two adapters share the network (a laptop's Ethernet and Wi-Fi on one LAN).
// IP_PKTINFO's interface on a send (WSASendMsg) is not honoured everywhere (Wine ignores it).
// A send along the route takes the pin off first.
#include "udp/UdpSocket.h"
#include "udp/LinkState.h"

#include "Adapters.h"
#include "WinsockApi.h"
#include "WinsockError.h"
#include "udp/Ipv4Address.h"

#include <mswsock.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace udp {
namespace winsock {
namespace {

uint16_t NetworkOrder(uint16_t value) // x86 is little-endian; htons lives in WS2_32 itself
{
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t NetworkOrder(uint32_t value)
{
    return (uint32_t{NetworkOrder(static_cast<uint16_t>(value))} << 16) | NetworkOrder(static_cast<uint16_t>(value >> 16));
}

// Fills `addr` from dotted-quad text ("" = any address).
SocketError ToAddress(const std::string& ip, uint16_t port, sockaddr_in& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = NetworkOrder(port);
    if (ip.empty())
        return {}; // INADDR_ANY
    const auto octets = ParseIpv4Address(ip);
    if (!octets)
        return {SocketErrc::Other, WSAEINVAL, "'" + ip + "' is not an IPv4 address"};
    std::memcpy(&addr.sin_addr, octets->data(), octets->size());
    return {};
}

thread_local LinkStateLookup g_lastLookup = LinkStateLookup::NotNeeded;
thread_local uint32_t g_lastInterface = 0;

SocketError Refusal(int code, const std::string& why)
{
    SocketError e = WinsockError(code);
    e.message += ": " + why;
    return e;
}

std::string ToText(const in_addr& address)
{
    unsigned char octets[4];
    std::memcpy(octets, &address, sizeof octets);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

// One successful WSAStartup, balanced by WSACleanup when its owner goes, on every path.
class WinsockStarted {
public:
    explicit WinsockStarted(const WinsockApi& api) : m_api(&api) {}
    ~WinsockStarted()
    {
        if (m_api)
            m_api->WSACleanup();
    }
    WinsockStarted(WinsockStarted&& other) noexcept : m_api(std::exchange(other.m_api, nullptr)) {}
    WinsockStarted(const WinsockStarted&) = delete;
    WinsockStarted& operator=(const WinsockStarted&) = delete;
    WinsockStarted& operator=(WinsockStarted&&) = delete;

private:
    const WinsockApi* m_api;
};

class WinsockUdpSocket final : public IUdpSocket {
public:
    WinsockUdpSocket(const WinsockApi& api, WinsockStarted started) : m_api(api), m_started(std::move(started)) {}

    // Whatever Open() got is given back here, before m_started cleans Winsock up.
    ~WinsockUdpSocket() override
    {
        if (m_socket != INVALID_SOCKET)
            m_api.closesocket(m_socket);
        if (m_readable != WSA_INVALID_EVENT)
            m_api.WSACloseEvent(m_readable);
        if (m_wake != WSA_INVALID_EVENT)
            m_api.WSACloseEvent(m_wake);
    }

    SocketError Open()
    {
        m_socket = m_api.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (m_socket == INVALID_SOCKET)
            return LastError();
        m_readable = m_api.WSACreateEvent();
        m_wake = m_api.WSACreateEvent(); // manual reset: once woken, every later wait is woken too
        if (m_readable == WSA_INVALID_EVENT || m_wake == WSA_INVALID_EVENT)
            return LastError();
        if (m_api.WSAEventSelect(m_socket, m_readable, FD_READ) != 0)
            return LastError();
        // Without them, datagrams are still read, with their adapter unknown.
        const DWORD on = TRUE;
        GUID recvMsg = WSAID_WSARECVMSG;
        DWORD size = 0;
        if (m_api.WSAIoctl &&
            m_api.setsockopt(m_socket, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on) == 0 &&
            m_api.WSAIoctl(m_socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &recvMsg, sizeof recvMsg, &m_recvMsg,
                           sizeof m_recvMsg, &size, nullptr, nullptr) != 0)
            m_recvMsg = nullptr;
        return {};
    }

    SocketError Bind(const std::string& ip, uint16_t port) override
    {
        sockaddr_in addr;
        if (SocketError e = ToAddress(ip, port, addr))
            return e;
        if (m_api.bind(m_socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            return LastError();
        return {};
    }

    SocketError SetBroadcast(bool on) override
    {
        const BOOL value = on ? TRUE : FALSE;
        if (m_api.setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value), sizeof value) != 0)
            return LastError();
        return {};
    }

    SocketError GetBroadcast(bool& on) override
    {
        BOOL value = FALSE;
        int size = sizeof value;
        if (m_api.getsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&value), &size) != 0)
            return LastError();
        on = value != FALSE;
        return {};
    }

    SocketError SendTo(const void* data, size_t size, const std::string& ip, uint16_t port, size_t& sent) override
    {
        sent = 0;
        if (ip == kLimitedBroadcast) {
            g_lastLookup = LinkStateLookup::NotNeeded;
            // Windows sends it out of the adapter its route table picks: that is the link checked.
            g_lastInterface = BestInterfaceFor({255, 255, 255, 255});
        }
        if (SocketError e = PinSends(0))
            return e; // it would leave by the adapter of the last send out one
        return Send(data, size, ip, port, sent);
    }

    SocketError SendBroadcastVia(const void* data, size_t size, uint16_t port, uint32_t interfaceIndex,
                                 size_t& sent) override
    {
        sent = 0;
        g_lastLookup = LinkStateLookup::Unread;
        g_lastInterface = interfaceIndex;
        std::vector<NetInterface> adapters;
        if (SocketError e = ReadAdapters(adapters))
            return e; // without the adapter's address there is nothing to send to
        g_lastLookup = LinkStateLookup::Read;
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

    // Pins the socket's sends to the adapter `interfaceIndex`, or takes the pin off with 0.
    // IP_UNICAST_IF takes the index in network order for IPv4.
    SocketError PinSends(uint32_t interfaceIndex)
    {
        if (m_pinnedTo == interfaceIndex)
            return {};
        const DWORD value = NetworkOrder(interfaceIndex);
        if (m_api.setsockopt(m_socket, IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char*>(&value), sizeof value) != 0)
            return LastError();
        m_pinnedTo = interfaceIndex;
        return {};
    }

    SocketError Send(const void* data, size_t size, const std::string& ip, uint16_t port, size_t& sent)
    {
        sent = 0;
        sockaddr_in addr;
        if (SocketError e = ToAddress(ip, port, addr))
            return e;
        if (size > INT_MAX)
            return WinsockError(WSAEMSGSIZE);
        const int n = m_api.sendto(m_socket, static_cast<const char*>(data), static_cast<int>(size), 0,
                                   reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        if (n == SOCKET_ERROR)
            return LastError();
        sent = static_cast<size_t>(n);
        return {};
    }

    WaitResult Wait(SocketError& error) override
    {
        // The wake event comes first: when both are set, the lower index is reported.
        WSAEVENT events[2] = {m_wake, m_readable};
        for (;;) {
            const DWORD which = m_api.WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE);
            if (which == WSA_WAIT_EVENT_0)
                return WaitResult::Woken;
            if (which != WSA_WAIT_EVENT_0 + 1) {
                error = LastError();
                return WaitResult::Failed;
            }
            // Resets the event; FD_READ is recorded again as long as datagrams remain.
            WSANETWORKEVENTS happened{};
            if (m_api.WSAEnumNetworkEvents(m_socket, m_readable, &happened) != 0) {
                error = LastError();
                return WaitResult::Failed;
            }
            if (happened.lNetworkEvents & FD_READ)
                return WaitResult::Readable; // an error recorded with it shows at the receive
        }
    }

    void Wake() override { m_api.WSASetEvent(m_wake); }

    SocketError ReceiveFrom(void* buffer, size_t capacity, Datagram& datagram) override
    {
        sockaddr_in peer{};
        const ULONG length = capacity > INT_MAX ? INT_MAX : static_cast<ULONG>(capacity);
        int n = 0;
        int code = 0;
        datagram.interfaceIndex = 0;
        datagram.truncated = false;
        if (m_recvMsg) {
            alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
            WSABUF data{length, static_cast<char*>(buffer)};
            WSAMSG msg{};
            msg.name = reinterpret_cast<sockaddr*>(&peer);
            msg.namelen = sizeof peer;
            msg.lpBuffers = &data;
            msg.dwBufferCount = 1;
            msg.Control = {sizeof control, control};
            DWORD received = 0;
            if (m_recvMsg(m_socket, &msg, &received, nullptr, nullptr) == SOCKET_ERROR) {
                n = SOCKET_ERROR;
                code = m_api.WSAGetLastError();
            } else {
                n = static_cast<int>(received);
                datagram.truncated = (msg.dwFlags & MSG_TRUNC) != 0;
                datagram.interfaceIndex = ArrivalAdapter(msg);
            }
        } else {
            int peerSize = sizeof peer;
            n = m_api.recvfrom(m_socket, static_cast<char*>(buffer), static_cast<int>(length), 0,
                               reinterpret_cast<sockaddr*>(&peer), &peerSize);
            if (n == SOCKET_ERROR)
                code = m_api.WSAGetLastError();
        }
        if (n == SOCKET_ERROR) {
            if (code != WSAEMSGSIZE)
                return WinsockError(code);
            datagram.truncated = true; // taken off the socket; its bytes are not to be used
        }
        datagram.size = datagram.truncated ? 0 : static_cast<size_t>(n);
        datagram.peerIp = ToText(peer.sin_addr);
        datagram.peerPort = NetworkOrder(peer.sin_port);
        return {};
    }

private:
    SocketError LastError() const { return WinsockError(m_api.WSAGetLastError()); }

    // The adapter of IP_PKTINFO among the control data; 0 when it is not there. The headers'
    // WSA_CMSG_NXTHDR is not used: each header is checked against the buffer here.
    static uint32_t ArrivalAdapter(const WSAMSG& msg)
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

    const WinsockApi& m_api;
    WinsockStarted m_started;
    SOCKET m_socket = INVALID_SOCKET;
    WSAEVENT m_readable = WSA_INVALID_EVENT;
    WSAEVENT m_wake = WSA_INVALID_EVENT;
    LPFN_WSARECVMSG m_recvMsg = nullptr;
    uint32_t m_pinnedTo = 0; // the adapter that IP_UNICAST_IF holds the sends to; 0: none
};

} // namespace
} // namespace winsock

SocketError LoadSocketLibrary()
{
    SocketError error;
    winsock::ProcessWinsock(error);
    return error;
}

std::unique_ptr<IUdpSocket> OpenUdpSocket(SocketError& error)
{
    const winsock::WinsockApi* api = winsock::ProcessWinsock(error);
    if (!api)
        return nullptr;
    WSADATA data;
    if (const int code = api->WSAStartup(MAKEWORD(2, 2), &data); code != 0) {
        error = winsock::WinsockError(code);
        return nullptr;
    }
    winsock::WinsockStarted started(*api);
    auto socket = std::make_unique<winsock::WinsockUdpSocket>(*api, std::move(started));
    if (SocketError e = socket->Open()) {
        error = e;
        return nullptr;
    }
    return socket;
}

// A broadcast along the route needs no lookup: Windows drops a disconnected adapter's addresses
// itself. A send out one adapter reads the adapter.
LinkStateLookup LastLinkStateLookup()
{
    return winsock::g_lastLookup;
}

uint32_t LastBroadcastInterface()
{
    return winsock::g_lastInterface;
}

} // namespace udp
