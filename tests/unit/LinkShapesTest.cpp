// Which bridges have a port worth a check, from a link dump as the kernel gives it: a NIC's port
// (with or without its carrier), a VLAN or bond on NICs, veths up and down, a veth whose
// IFLA_LINK is a peer elsewhere.
#include "udp/posix/LinkShapes.h"

#include <gtest/gtest.h>

#include <linux/if.h>

#include <string>
#include <vector>

using udp::posix::LinkEntry;

namespace {

// `running` below is taken from IFF_LOWER_UP, the carrier bit, and not from IFF_RUNNING.
constexpr uint32_t kUp = IFF_UP | IFF_RUNNING | IFF_LOWER_UP | IFF_BROADCAST;
constexpr uint32_t kBr = 10;

// An empty `kind` is a link that reports no software type; 0 in `master` or `lower` means none,
// since interface indices start at 1.
LinkEntry Link(uint32_t index, const char* name, const char* kind, uint32_t master = 0, bool device = false,
               uint32_t lower = 0, uint32_t flags = kUp)
{
    LinkEntry e;
    e.index = index;
    e.name = name;
    e.kind = kind;
    e.master = master;
    e.device = device;
    e.lower = lower;
    e.flags = flags;
    return e;
}

// `name` also becomes the test's name suffix, so it must be unique and hold only letters, digits
// and underscores.
struct BridgeCase {
    const char* name;
    std::vector<LinkEntry> links; // br0 (index 10) among them
    bool physicalPort;
    bool livePort;
};

void PrintTo(const BridgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BridgePorts : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(BridgePorts, AreToldFromTheDump)
{
    const BridgeCase& c = GetParam();
    std::vector<LinkEntry> links = c.links;
    // br0 goes in last, so that `interfaces.back()` is the bridge, and before the loop, so that
    // ShapeOf sees the complete list for each link.
    links.push_back(Link(kBr, "br0", "bridge"));
    std::vector<udp::posix::LinkShape> shapes;
    std::vector<udp::NetInterface> interfaces;
    for (const LinkEntry& l : links) {
        shapes.push_back(udp::posix::ShapeOf(l, links));
        udp::NetInterface i;
        i.index = l.index;
        i.name = l.name;
        // The two flags differ on purpose: kDown gives up without running, while IFF_BROADCAST
        // alone gives neither.
        i.up = (l.flags & IFF_UP) != 0;
        i.running = (l.flags & IFF_LOWER_UP) != 0;
        interfaces.push_back(i);
    }
    udp::posix::MarkBridges(shapes, interfaces);
    const udp::NetInterface& br = interfaces.back();
    EXPECT_TRUE(br.bridge && br.virtualLink);
    EXPECT_EQ(br.bridgeHasPhysicalPort, c.physicalPort);
    EXPECT_EQ(br.bridgeHasLivePort, c.livePort);
    for (const udp::NetInterface& i : interfaces) {
        if (i.index != kBr) {
            EXPECT_FALSE(i.bridge) << i.name;
        }
    }
}

const uint32_t kDown = IFF_UP | IFF_BROADCAST; // up, no carrier

// The two booleans are physicalPort and livePort. A NIC port counts as physical with or without
// carrier and never as live; a live port is a software link with carrier. In VlanOfANic the port
// eth0.100 has lower 2, which leads to the device eth0, so the bridge has a physical port.
// BondOfNics has no lower: its NICs are found through their master, 4. In VlanOfAVeth the veth
// below has carrier but the port itself has none, so both are false.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgePorts,
    ::testing::Values(BridgeCase{"NoPort", {Link(2, "eth0", "", 0, true)}, false, false},
                      BridgeCase{"NicPort", {Link(2, "eth0", "", kBr, true)}, true, false},
                      BridgeCase{"NicPortWithoutCarrier", {Link(2, "eth0", "", kBr, true, 0, kDown)}, true, false},
                      BridgeCase{"NicOfAnOldKernelWithoutParentDevice", {Link(2, "eth0", "", kBr)}, true, false},
                      BridgeCase{"VlanOfANic", {Link(2, "eth0", "", 0, true), Link(3, "eth0.100", "vlan", kBr, false, 2, kDown)}, true, false},
                      BridgeCase{"BondOfNics",
                                 {Link(2, "eth0", "", 4, true), Link(3, "eth1", "", 4, true), Link(4, "bond0", "bond", kBr)},
                                 true, false},
                      BridgeCase{"VethUp", {Link(5, "veth0", "veth", kBr)}, false, true},
                      BridgeCase{"VethWithoutCarrier", {Link(5, "veth0", "veth", kBr, false, 0, kDown)}, false, false},
                      BridgeCase{"VethDown", {Link(5, "veth0", "veth", kBr, false, 0, IFF_BROADCAST)}, false, false},
                      // Its IFLA_LINK (the peer, in another namespace, read as 0) leads to no NIC.
                      BridgeCase{"VethDownBesideANic", {Link(2, "eth0", "", 0, true), Link(5, "veth0", "veth", kBr, false, 0, kDown)}, false, false},
                      BridgeCase{"TapOfARunningGuestAndAStoppedOne",
                                 {Link(6, "vnet0", "tun", kBr), Link(7, "vnet1", "tun", kBr, false, 0, kDown)}, false, true},
                      BridgeCase{"VlanOfAVeth", {Link(5, "veth0", "veth"), Link(3, "veth0.7", "vlan", kBr, false, 5, kDown)}, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LinkShapes, ANicIsPhysicalAndSoftwareLinksAreVirtual)
{
    // lo, eth0 and wlan0 all have an empty kind. lo carries IFF_LOOPBACK and must come out
    // virtual; wlan0 has no parent device either, yet must still count as physical.
    const std::vector<LinkEntry> links = {Link(1, "lo", "", 0, false, 0, IFF_UP | IFF_LOOPBACK), Link(2, "eth0", "", 0, true),
                                          Link(3, "wlan0", ""), Link(4, "veth0", "veth"), Link(5, "dummy0", "dummy")};
    std::vector<bool> isVirtual;
    for (const LinkEntry& l : links)
        isVirtual.push_back(udp::posix::ShapeOf(l, links).isVirtual);
    EXPECT_EQ(isVirtual, (std::vector<bool>{true, false, false, true, true}));
}

} // namespace
