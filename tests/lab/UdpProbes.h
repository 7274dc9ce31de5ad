#pragma once
// Plain-socket helpers for the UDP tests, made with the socket backend itself. Call them inside
// a lab host (Lab::RunIn).
#include "udp/UdpSocket.h"

#include <cstdint>
#include <string>

inline constexpr uint16_t kProbePort = 4000;

// Sends `bytes` as one datagram to ip:port from a fresh socket (after the lab guard); raises
// lab::LabError when that fails.
void SendDatagram(const std::string& ip, uint16_t port, const std::string& bytes);

// Whether a fresh socket can bind all local addresses at `port` right now (it is closed again).
bool PortIsFree(uint16_t port);

// The number of open file descriptors of this process.
int OpenDescriptors();
