// Winsock backend of udp/UdpSocket.h (Windows). Winsock is loaded by name at run time
// (WinsockApi.h): the component's creation fails when WS2_32.DLL cannot be loaded, and a socket's
// opening fails when WSAStartup does. Wait() blocks in WSAWaitForMultipleEvents on two events: the
// socket's FD_READ event (WSAEventSelect, which also makes the socket non-blocking) and a
// manual-reset wake event that Wake() sets. A datagram longer than the buffer fails recvfrom with
// WSAEMSGSIZE after it has been taken off the socket: that is reported as truncated. The adapter
// each datagram arrived on is read by the sockets of LinkSocket_winsock.cpp only.
// No carrier rule: Windows removes a disconnected adapter's addresses, so a send with the cable
// out fails by itself. Sends out one adapter, and the adapter a send along the route leaves by,
// are LinkSocket_winsock.cpp's.
#include "WinsockUdpSocket.h"

#include "udp/Ipv4Address.h"

#include <ws2tcpip.h>

#include <climits>
#include <cstring>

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

} // namespace

// Whatever Open() got is given back here, before m_started cleans Winsock up.
WinsockUdpSocket::~WinsockUdpSocket()
{
    if (m_socket != INVALID_SOCKET)
        m_api.closesocket(m_socket);
    if (m_readable != WSA_INVALID_EVENT)
        m_api.WSACloseEvent(m_readable);
    if (m_wake != WSA_INVALID_EVENT)
        m_api.WSACloseEvent(m_wake);
}

SocketError WinsockUdpSocket::Open()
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

SocketError WinsockUdpSocket::Bind(const std::string& ip, uint16_t port)
{
    sockaddr_in addr;
    if (SocketError e = ToAddress(ip, port, addr))
        return e;
    if (m_api.bind(m_socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return LastError();
    return {};
}

SocketError WinsockUdpSocket::SetBroadcast(bool on)
{
    const BOOL value = on ? TRUE : FALSE;
    if (m_api.setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        return LastError();
    return {};
}

SocketError WinsockUdpSocket::GetBroadcast(bool& on)
{
    BOOL value = FALSE;
    int size = sizeof value;
    if (m_api.getsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&value), &size) != 0)
        return LastError();
    on = value != FALSE;
    return {};
}

// The sockets that report a broadcast's adapter (udp/LinkState.h) are LinkSocket_winsock.cpp's.
SocketError WinsockUdpSocket::SendTo(const void* data, size_t size, const std::string& ip, uint16_t port, size_t& sent)
{
    return Send(data, size, ip, port, sent);
}

SocketError WinsockUdpSocket::Send(const void* data, size_t size, const std::string& ip, uint16_t port, size_t& sent)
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

WaitResult WinsockUdpSocket::Wait(SocketError& error)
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

SocketError WinsockUdpSocket::ReceiveFrom(void* buffer, size_t capacity, Datagram& datagram)
{
    sockaddr_in peer{};
    int peerSize = sizeof peer;
    datagram.interfaceIndex = 0;
    datagram.truncated = false;
    const int length = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
    const int n = m_api.recvfrom(m_socket, static_cast<char*>(buffer), length, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
    return Received(n, n == SOCKET_ERROR ? m_api.WSAGetLastError() : 0, peer, datagram);
}

SocketError WinsockUdpSocket::Received(int n, int code, const sockaddr_in& peer, Datagram& datagram)
{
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

} // namespace winsock

SocketError LoadSocketLibrary()
{
    SocketError error;
    winsock::ProcessWinsock(error);
    return error;
}

std::unique_ptr<IUdpSocket> OpenUdpSocket(SocketError& error)
{
    return winsock::OpenWinsockSocket<winsock::WinsockUdpSocket>(error);
}

} // namespace udp
