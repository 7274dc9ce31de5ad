#pragma once
// A SocketError from an errno value, with the system's own text for it.
#include "udp/UdpSocket.h"

#include <cerrno>
#include <system_error>

namespace udp::posix {

inline SocketError ErrnoError(int code)
{
    return {code == EADDRINUSE ? SocketErrc::AddressInUse : SocketErrc::Other, code,
            std::system_category().message(code)};
}

} // namespace udp::posix
