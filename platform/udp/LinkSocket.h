#pragma once
// Sends out one chosen interface: the console program's probes of each link of a host with
// several. An interface of its own, apart from IUdpSocket, so that a program that only
// broadcasts along the route (the window) never links the code behind it: the backends'
// implementations read the interface list, and a virtual function on IUdpSocket would keep them
// in every program that opens a socket.
#include "UdpSocket.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace udp {

class ILinkSends {
public:
    // Sends `size` bytes as one broadcast to `port` out the interface `interfaceIndex` only, with
    // that interface's own IPv4 address as the source (Linux: to 255.255.255.255 with IP_PKTINFO;
    // Windows: to the interface's subnet-directed broadcast address, which is what Winsock honours,
    // with the socket's sends pinned to the interface by IP_UNICAST_IF where the system takes it).
    // Fails, sending nothing, when that interface is gone, down, without a carrier or without an
    // IPv4 address: the message names the cause after the system's text for the code (ENODEV,
    // ENETDOWN, ENETUNREACH, EADDRNOTAVAIL and their Winsock counterparts). The interface is read
    // afresh for every send. The broadcast option must be on, as for IUdpSocket::SendTo().
    virtual SocketError SendBroadcastVia(const void* data, size_t size, uint16_t port, uint32_t interfaceIndex,
                                         size_t& sent) = 0;

protected:
    ~ILinkSends() = default; // owned as the IUdpSocket it also is
};

// Opens a socket as OpenUdpSocket() does, whose object also implements ILinkSends.
std::unique_ptr<IUdpSocket> OpenLinkUdpSocket(SocketError& error);

} // namespace udp
