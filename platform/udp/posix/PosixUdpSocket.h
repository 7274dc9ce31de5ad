#pragma once
// The POSIX backend's socket, shared by UdpSocket_posix.cpp (every socket) and
// LinkSocket_posix.cpp (the sockets that also send out one interface, udp/LinkSocket.h).
#include "udp/UdpSocket.h"

#include "UniqueFd.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace udp::posix {

// Fills `addr` from dotted-quad text ("" = any address).
SocketError ToAddress(const std::string& ip, uint16_t port, sockaddr_in& addr);

class PosixUdpSocket : public IUdpSocket {
public:
    PosixUdpSocket(UniqueFd fd, UniqueFd wakeRead, UniqueFd wakeWrite)
        : m_fd(std::move(fd)), m_wakeRead(std::move(wakeRead)), m_wakeWrite(std::move(wakeWrite))
    {
    }

    SocketError Bind(const std::string& ip, uint16_t port) override;
    SocketError SetBroadcast(bool on) override;
    SocketError GetBroadcast(bool& on) override;
    SocketError SendTo(const void* data, size_t size, const std::string& ip, uint16_t port, size_t& sent) override;
    WaitResult Wait(SocketError& error) override;
    void Wake() override;
    SocketError ReceiveFrom(void* buffer, size_t capacity, Datagram& datagram) override;

protected:
    int Fd() const { return m_fd.Get(); }
    // One datagram to `to`, out the interface `interfaceIndex` from `source` (network order; 0:
    // the kernel picks the interface's address).
    SocketError SendPinned(const void* data, size_t size, const sockaddr_in& to, uint32_t interfaceIndex,
                           uint32_t source, size_t& sent);

private:
    UniqueFd m_fd;
    UniqueFd m_wakeRead;
    UniqueFd m_wakeWrite;
};

// The socket and the wake pipe of one socket; false, with `error` filled, when either fails.
bool OpenSocketFds(UniqueFd& fd, UniqueFd& wakeRead, UniqueFd& wakeWrite, SocketError& error);

// Opens one socket of type `Socket` (a PosixUdpSocket); nullptr, with `error` filled, on failure.
template <class Socket>
std::unique_ptr<IUdpSocket> OpenPosixSocket(SocketError& error)
{
    UniqueFd fd, wakeRead, wakeWrite;
    if (!OpenSocketFds(fd, wakeRead, wakeWrite, error))
        return nullptr;
    return std::make_unique<Socket>(std::move(fd), std::move(wakeRead), std::move(wakeWrite));
}

} // namespace udp::posix
