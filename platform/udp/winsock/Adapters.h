#pragma once
// The adapter list of the Winsock backend, for ListInterfaces() and for sends out one adapter.
#include "udp/NetInterface.h"

#include <vector>

namespace udp::winsock {

// Reads the adapters that have IPv4 through GetAdaptersAddresses (IPHLPAPI.DLL, loaded by name
// like WS2_32.DLL), ordered by index.
SocketError ReadAdapters(std::vector<NetInterface>& interfaces);

} // namespace udp::winsock
