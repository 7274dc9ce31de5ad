#pragma once
// How the host's links sit among each other, for -A's bridge rules: which links are virtual
// (no device of their own), which are bridges, and whether a bridge has a port that is a device
// or stacks on one, or a virtual port that is up. Pure functions over what a listing read.
#include "RtnetlinkDump.h"
#include "udp/NetInterface.h"

#include <cstdint>
#include <vector>

namespace udp::posix {

// One link, however it was read (rtnetlink, or sysfs where netlink is refused).
struct LinkShape {
    uint32_t index = 0;
    bool bridge = false;
    std::vector<uint32_t> ports;  // a bridge's
    std::vector<uint32_t> lowers; // what the link stacks on: a VLAN's link, a bond's slaves
    bool isVirtual = false;
};

// A link of a link dump: virtual when it has no device (IFLA_PARENT_DEV_NAME) and a kind (veth,
// tun, bridge, vlan, bond...) or is loopback; its ports or lowers are the links whose master it
// is, and a VLAN or macvlan stacks on its IFLA_LINK.
LinkShape ShapeOf(const LinkEntry& link, const std::vector<LinkEntry>& links);

// Fills each interface's virtualLink, bridge, bridgeHasPhysicalPort and bridgeHasLivePort from
// `shapes`; an interface without a shape keeps them false.
void MarkBridges(const std::vector<LinkShape>& shapes, std::vector<NetInterface>& interfaces);

} // namespace udp::posix
