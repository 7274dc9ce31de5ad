// Sends out one interface (udp/LinkSocket.h) for the POSIX backend: to 255.255.255.255 with
// IP_PKTINFO naming the interface and its own address, after the checks of Carrier_linux.cpp.
#include "udp/LinkSocket.h"

#include "Carrier.h"
#include "PosixUdpSocket.h"

namespace udp {
namespace posix {
namespace {

class PosixLinkSocket final : public PosixUdpSocket, public ILinkSends {
public:
    using PosixUdpSocket::PosixUdpSocket;

    SocketError SendBroadcastVia(const void* data, size_t size, uint16_t port, uint32_t interfaceIndex,
                                 size_t& sent) override
    {
        sent = 0;
        sockaddr_in addr;
        if (SocketError e = ToAddress(kLimitedBroadcast, port, addr))
            return e;
        const PinnedInterface via = CheckPinnedInterface(Fd(), interfaceIndex);
        if (via.refusal)
            return via.refusal;
        // With its own address as the source: pinned by index alone, a datagram out an interface
        // without an address would leave with another interface's.
        return SendPinned(data, size, addr, interfaceIndex, via.source.value_or(0), sent);
    }
};

} // namespace
} // namespace posix

std::unique_ptr<IUdpSocket> OpenLinkUdpSocket(SocketError& error)
{
    return posix::OpenPosixSocket<posix::PosixLinkSocket>(error);
}

} // namespace udp
