#pragma once
// The interface list of the Linux backend, for ListInterfaces() and for sends out one interface.
#include "udp/NetInterface.h"

#include <vector>

namespace udp::posix {

// Reads the interfaces of the calling thread's network namespace: through rtnetlink dumps, and
// where netlink is refused or fails, through ioctls on the AF_INET socket `inetFd` (-1: one of its
// own), /proc/thread-self/net/dev and sysfs. Ordered by index.
SocketError ReadInterfaces(int inetFd, std::vector<NetInterface>& interfaces);

} // namespace udp::posix
