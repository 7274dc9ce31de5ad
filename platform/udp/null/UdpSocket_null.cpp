// Null backend of udp/UdpSocket.h, for builds of a platform that has no socket backend yet: the
// component and its property handling build and work, and activation fails with a clear error.
#include "udp/UdpSocket.h"
#include "udp/LinkSocket.h"
#include "udp/LinkState.h"
#include "udp/NetInterface.h"

namespace udp {

SocketError LoadSocketLibrary()
{
    return {}; // nothing to load; opening a socket says what is missing
}

std::unique_ptr<IUdpSocket> OpenUdpSocket(SocketError& error)
{
    error = {SocketErrc::Other, 0, "UDP sockets are not available in this build (no socket backend)"};
    return nullptr;
}

std::unique_ptr<IUdpSocket> OpenLinkUdpSocket(SocketError& error)
{
    return OpenUdpSocket(error);
}

LinkStateLookup LastLinkStateLookup()
{
    return LinkStateLookup::NotNeeded; // no send is ever made
}

uint32_t LastBroadcastInterface()
{
    return 0;
}

SocketError FindBroadcastRoute(uint16_t, uint32_t& index)
{
    index = 0;
    return {SocketErrc::Other, 0, "the route cannot be looked up in this build (no socket backend)"};
}

SocketError ListInterfaces(std::vector<NetInterface>& interfaces)
{
    interfaces.clear();
    return {SocketErrc::Other, 0, "Network interfaces cannot be listed in this build (no socket backend)"};
}

} // namespace udp
