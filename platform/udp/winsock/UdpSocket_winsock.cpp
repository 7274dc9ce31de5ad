// Winsock backend of udp/UdpSocket.h (Windows). Winsock is loaded by name at run time
// (WinsockApi.h): the component's creation fails when WS2_32.DLL cannot be loaded, and a socket's
// opening fails when WSAStartup does. Wait() blocks in WSAWaitForMultipleEvents on two events: the
// socket's FD_READ event (WSAEventSelect, which also makes the socket non-blocking) and a
// manual-reset wake event that Wake() sets. A datagram longer than the buffer fails recvfrom with
// WSAEMSGSIZE after it has been taken off the socket: that is reported as truncated.
// No carrier rule: Windows removes a disconnected adapter's addresses, so a send with the cable
// out fails by itself.
#include "udp/UdpSocket.h"
#include "udp/LinkState.h"

#include "WinsockApi.h"
#include "WinsockError.h"
#include "udp/Ipv4Address.h"

#include <climits>
#include <cstring>
#include <utility>

namespace udp {
namespace winsock {
namespace {

uint16_t NetworkOrder(uint16_t value) // x86 is little-endian; htons lives in WS2_32 itself
{
    return static_cast<uint16_t>((value >> 8) | (value << 8));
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
        int peerSize = sizeof peer;
        const int length = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
        const int n = m_api.recvfrom(m_socket, static_cast<char*>(buffer), length, 0, reinterpret_cast<sockaddr*>(&peer),
                                     &peerSize);
        if (n == SOCKET_ERROR) {
            const int code = m_api.WSAGetLastError();
            if (code != WSAEMSGSIZE)
                return WinsockError(code);
            datagram.truncated = true; // taken off the socket; its bytes are not to be used
            datagram.size = 0;
        } else {
            datagram.truncated = false;
            datagram.size = static_cast<size_t>(n);
        }
        datagram.peerIp = ToText(peer.sin_addr);
        datagram.peerPort = NetworkOrder(peer.sin_port);
        return {};
    }

private:
    SocketError LastError() const { return WinsockError(m_api.WSAGetLastError()); }

    const WinsockApi& m_api;
    WinsockStarted m_started;
    SOCKET m_socket = INVALID_SOCKET;
    WSAEVENT m_readable = WSA_INVALID_EVENT;
    WSAEVENT m_wake = WSA_INVALID_EVENT;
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

LinkStateLookup LastLinkStateLookup()
{
    return LinkStateLookup::NotNeeded; // Windows drops a disconnected adapter's addresses itself: no lookup is needed
}

} // namespace udp
