#pragma once
// The adapter list of the Winsock backend, for ListInterfaces() and for sends out one adapter.
#include "udp/NetInterface.h"

#include <array>
#include <cstdint>
#include <vector>

namespace udp::winsock {

// Reads the adapters that have IPv4 through GetAdaptersAddresses (IPHLPAPI.DLL, loaded by name
// like WS2_32.DLL), ordered by index.
SocketError ReadAdapters(std::vector<NetInterface>& interfaces);

// The index of the adapter that the route table picks for `destination` (GetBestInterface,
// loaded the same way): what a send there goes out of; 0 when it cannot be told. `noRoute`, when
// given, tells whether the route table was asked and had none.
uint32_t BestInterfaceFor(const std::array<uint8_t, 4>& destination, bool* noRoute = nullptr);

} // namespace udp::winsock
