#pragma once
// The Winsock backend's socket, shared by UdpSocket_winsock.cpp (every socket) and
// LinkSocket_winsock.cpp (the sockets that also send out one adapter, udp/LinkSocket.h). Include
// only from the Winsock backend: it pulls in <winsock2.h>.
#include "udp/UdpSocket.h"

#include "WinsockApi.h"
#include "WinsockError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace udp::winsock {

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

class WinsockUdpSocket : public IUdpSocket {
public:
    WinsockUdpSocket(const WinsockApi& api, WinsockStarted started) : m_api(api), m_started(std::move(started)) {}
    ~WinsockUdpSocket() override;

    SocketError Open();

    SocketError Bind(const std::string& ip, uint16_t port) override;
    SocketError SetBroadcast(bool on) override;
    SocketError GetBroadcast(bool& on) override;
    SocketError SendTo(const void* data, size_t size, const std::string& ip, uint16_t port, size_t& sent) override;
    WaitResult Wait(SocketError& error) override;
    void Wake() override { m_api.WSASetEvent(m_wake); }
    SocketError ReceiveFrom(void* buffer, size_t capacity, Datagram& datagram) override;

protected:
    const WinsockApi& Api() const { return m_api; }
    SOCKET Handle() const { return m_socket; }
    SocketError LastError() const { return WinsockError(m_api.WSAGetLastError()); }
    // One datagram to ip:port, as the socket's sends stand.
    SocketError Send(const void* data, size_t size, const std::string& ip, uint16_t port, size_t& sent);
    // ReceiveFrom()'s outcome from the receive call's: `n` bytes or SOCKET_ERROR with `code`.
    static SocketError Received(int n, int code, const sockaddr_in& peer, Datagram& datagram);

private:

    const WinsockApi& m_api;
    WinsockStarted m_started;
    SOCKET m_socket = INVALID_SOCKET;
    WSAEVENT m_readable = WSA_INVALID_EVENT;
    WSAEVENT m_wake = WSA_INVALID_EVENT;
};

// Starts Winsock for one socket of type `Socket` (a WinsockUdpSocket) and opens it; on failure
// returns nullptr and fills `error`. Winsock is started exactly while the socket is open.
template <class Socket>
std::unique_ptr<IUdpSocket> OpenWinsockSocket(SocketError& error)
{
    const WinsockApi* api = ProcessWinsock(error);
    if (!api)
        return nullptr;
    WSADATA data;
    if (const int code = api->WSAStartup(MAKEWORD(2, 2), &data); code != 0) {
        error = WinsockError(code);
        return nullptr;
    }
    WinsockStarted started(*api);
    auto socket = std::make_unique<Socket>(*api, std::move(started));
    if (SocketError e = socket->Open()) {
        error = e;
        return nullptr;
    }
    return socket;
}

} // namespace udp::winsock
