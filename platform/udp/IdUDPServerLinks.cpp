// TIdUDPServer's sends out one interface, apart from the rest of the server: only a program that
// calls them links them, and with them the backends' interface code (udp/LinkSocket.h).
#include "IdUDPServer.h"

#include "IdException.h"
#include "udp/LinkSocket.h"

void TIdUDPServer::EnableBroadcastVia()
{
    if (m_active)
        throw EIdException("Sends out one interface must be enabled before the UDP server is activated");
    m_openSocket = udp::OpenLinkUdpSocket;
}

void TIdUDPServer::BroadcastVia(const std::string& text, uint16_t port, uint32_t interfaceIndex)
{
    // Refused before the broadcast option is touched.
    if (m_active && !dynamic_cast<udp::ILinkSends*>(m_bindings.Items(0)->Handle()))
        throw EIdException(
            "Cannot broadcast out one interface: the UDP server was activated without EnableBroadcastVia()");
    udp::IUdpSocket& socket = BroadcastSocket(); // raises when not active
    size_t sent = 0;
    udp::ILinkSends& link = dynamic_cast<udp::ILinkSends&>(socket);
    const udp::SocketError error = link.SendBroadcastVia(text.data(), text.size(), port, interfaceIndex, sent);
    FinishBroadcast(socket, error, sent, text.size());
}
