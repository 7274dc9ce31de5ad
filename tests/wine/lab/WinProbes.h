#pragma once
// Plain-socket helpers for the Winsock tests, made with the socket backend itself. The whole test
// process runs inside lab host a (tests/wine/wine-lab started it there): a (198.51.100.1/24)
// with loopback, linked to b unless the lab is loopback-only.
#include <cstdint>
#include <string>

inline constexpr uint16_t kProbePort = 4000;
inline constexpr const char* kHostA = "198.51.100.1";

// Sends `bytes` as one datagram to ip:port from a fresh socket; fails the test when it cannot.
void SendDatagram(const std::string& ip, uint16_t port, const std::string& bytes);

// Whether a fresh socket can bind all local addresses at `port` right now (it is closed again).
bool PortIsFree(uint16_t port);

// The number of open handles of this process (sockets are handles too).
unsigned long OpenHandles();
