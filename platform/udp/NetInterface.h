#pragma once
// The host's network interfaces, as the UDP layer sees them: what a front end needs to choose the
// links to check and to name them in its reports. One backend per platform lists them
// (posix/Interfaces_linux.cpp, winsock/Interfaces_win.cpp); this header pulls in no platform
// header.
#include "UdpSocket.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace udp {

// One IPv4 address of an interface, with the length of its network prefix.
struct InterfaceAddress {
    std::array<uint8_t, 4> address{}; // network order
    unsigned prefixLength = 32;       // 0..32

    std::string Text() const;                    // "198.51.100.1"
    std::string NetworkText() const;             // "198.51.100.0/24"
    std::array<uint8_t, 4> Broadcast() const;    // the network's own broadcast address: 198.51.100.255
    bool operator==(const InterfaceAddress&) const = default;
};

// One interface. Every interface of the host is listed, also one without any IPv4 address: a link
// that lost its address with its cable must stay reportable.
struct NetInterface {
    std::string name;   // Linux: the kernel's name (eth0); Windows: the adapter's friendly name, UTF-8
    uint32_t index = 0; // the interface index (Linux ifindex, Windows IfIndex); never 0
    bool up = false;    // switched on (Linux IFF_UP)
    bool running = false; // up and with a carrier (Linux IFF_RUNNING; Windows OperStatus Up)
    bool broadcast = false;
    bool loopback = false;
    bool pointToPoint = false;
    // A software link with no device of its own (Linux: veth, tap, vnet, bridge, dummy, bond,
    // VLAN: what sysfs puts under /sys/devices/virtual/net); always false on Windows. False also
    // when that could not be read: such a link is held as a physical one when it goes.
    bool virtualLink = false;
    // A software bridge (Linux: docker0, virbr0, a hypervisor's br0), and what its ports are now:
    // one that is a device or stacks on one (a VLAN of eth0, a bond of NICs), whose cable can be
    // pulled; one that is virtual, up and with a carrier (a running container or guest). False
    // when that could not be read, so that a link is never left out on a guess.
    bool bridge = false;
    bool bridgeHasPhysicalPort = false;
    bool bridgeHasLivePort = false;
    std::vector<InterfaceAddress> addresses; // IPv4 only, the primary one first; may be empty
    uint32_t mtu = 0; // the largest IP packet the link carries unfragmented; 0 when unread

    bool HasCarrier() const { return up && running; }
    // The first address whose network has a broadcast address: not a /32 (the host alone) nor a
    // /31 (two hosts, RFC 3021). A probe goes out from it; nullptr when there is none.
    const InterfaceAddress* SegmentAddress() const;
    // The address the link is known by: its segment's, else its first (a /31 or /32); nullptr
    // when it has none.
    const InterfaceAddress* OwnAddress() const;
};

// Lists the interfaces of the calling thread's network namespace (the socket's, for the program),
// ordered by index. Linux reads them through rtnetlink, and where netlink is refused (a sandbox)
// through ioctls on an AF_INET socket, /proc and sysfs; Windows through GetAdaptersAddresses.
// Fails only when no way works.
SocketError ListInterfaces(std::vector<NetInterface>& interfaces);

// Why a broadcast along the route is refused when the host has no route for it (a storage or
// backend host without a default route), and when the route's interface has no carrier: the same
// words on every platform, and for a send out one interface.
inline constexpr const char* kNoBroadcastRouteText = "no route for 255.255.255.255 (no default route)";
inline constexpr const char* kNoCarrierText = "the interface has no carrier (cable out?)";

// The interface a broadcast to 255.255.255.255:`port`, sent from `port`, would leave by now, as
// a send along the route looks it up; sends nothing. Fails with 0 when there is no such route
// (kNoBroadcastRouteText), when that interface is down or has no carrier (with its index), or
// when the route cannot be looked up.
SocketError FindBroadcastRoute(uint16_t port, uint32_t& index);

// The interface named `nameOrIndex` exactly, or else the one whose index it is (decimal digits:
// Windows users name adapters by index too); nullptr when none.
const NetInterface* FindInterface(const std::vector<NetInterface>& interfaces, std::string_view nameOrIndex);

} // namespace udp
