#pragma once
// Plain-socket helpers for the UDP tests, made with the socket backend itself. Call them inside
// a lab host (Lab::RunIn).
#include "udp/UdpSocket.h"

#include <cstdint>
#include <set>
#include <string>

inline constexpr uint16_t kProbePort = 4000;

// Sends `bytes` as one datagram to ip:port from a fresh socket (after the lab guard); raises
// lab::LabError when that fails.
void SendDatagram(const std::string& ip, uint16_t port, const std::string& bytes);

// Whether a fresh socket can bind all local addresses at `port` right now (it is closed again).
bool PortIsFree(uint16_t port);

// This process's open file descriptors, each as "number -> what it refers to" (a socket or pipe
// names its inode, so a descriptor closed and reused for something else counts as new).
using DescriptorSet = std::set<std::string>;
DescriptorSet OpenDescriptors();

// The descriptors open now that were not open in `before`, as a text for a test's message ("" when
// there are none). Descriptors the runtime closed in between (a sanitizer's, the C library's) do not
// count: only what was opened and kept is a leak.
std::string DescriptorsOpenedSince(const DescriptorSet& before);
