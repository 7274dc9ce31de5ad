#pragma once
// One binding of the UDP server: the local address and port it binds, the socket while the server
// is active, and the sender of the datagram being handed to OnUDPRead.
#include "UdpSocket.h"

#include <cstdint>
#include <memory>
#include <string>

class TIdSocketHandle {
public:
    // "" binds all local IPv4 addresses.
    const std::string& IP() const { return m_ip; }
    void SetIP(std::string ip) { m_ip = std::move(ip); }
    uint16_t Port() const { return m_port; }
    void SetPort(uint16_t port) { m_port = port; }

    // The sender of the datagram that OnUDPRead is handling; valid inside the handler.
    const std::string& PeerIP() const { return m_peerIp; }
    uint16_t PeerPort() const { return m_peerPort; }
    // The index of the interface that datagram arrived on (see udp/NetInterface.h); 0 when the
    // platform could not tell.
    uint32_t InterfaceIndex() const { return m_interfaceIndex; }

    // The open socket while the server is active, nullptr otherwise.
    udp::IUdpSocket* Handle() const { return m_socket.get(); }

    // For the server and its listener.
    void Attach(std::unique_ptr<udp::IUdpSocket> socket) { m_socket = std::move(socket); }
    void CloseSocket() { m_socket.reset(); }
    std::unique_ptr<udp::IUdpSocket> DetachSocket() { return std::move(m_socket); }
    void SetPeer(std::string ip, uint16_t port, uint32_t interfaceIndex = 0)
    {
        m_peerIp = std::move(ip);
        m_peerPort = port;
        m_interfaceIndex = interfaceIndex;
    }

private:
    std::string m_ip;
    uint16_t m_port = 0;
    std::string m_peerIp;
    uint16_t m_peerPort = 0;
    uint32_t m_interfaceIndex = 0;
    std::unique_ptr<udp::IUdpSocket> m_socket;
};
