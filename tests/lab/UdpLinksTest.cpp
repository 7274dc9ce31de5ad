// A host with two links: its interfaces as the UDP layer lists them, a broadcast out each link,
// and the sends that must be refused. Host a has eth0 to b and eth1 to c (TwoLinks.h).
#include "TwoLinks.h"
#include "UdpProbes.h"
#include "udp/IdException.h"
#include "udp/LinkState.h"
#include "udp/NetInterface.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using lab::TwoLinks;

udp::InterfaceAddress Address(std::array<uint8_t, 4> octets, unsigned prefixLength)
{
    return {octets, prefixLength};
}

struct PinnedCase {
    const char* link;     // a's interface
    const char* hearer;   // the host on that link
    const char* deaf;     // the host on the other link
    const char* source;   // a's address on the link
    const char* deafAddr; // the deaf host's address, for the marker along its link
};

void PrintTo(const PinnedCase& c, std::ostream* os)
{
    *os << c.link;
}

class PinnedBroadcast : public TwoLinks, public ::testing::WithParamInterface<PinnedCase> {};

struct Refusal {
    const char* name;
    // Runs after the servers are up, so the refusal comes from the send and not from activation.
    std::function<void(lab::Lab&)> apply;
    int code;
    const char* why;
};

void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class RefusedBroadcast : public TwoLinks, public ::testing::WithParamInterface<Refusal> {};

} // namespace

TEST_F(TwoLinks, ListsEveryInterfaceWithItsIndexFlagsAddressAndNetwork)
{
    TheLab().Ip("a", {"link", "add", "spare0", "type", "veth", "peer", "name", "spare1"}); // no address, down
    std::vector<udp::NetInterface> interfaces;
    // The returned error is false on success. A fatal assertion in a lambda leaves only the
    // lambda, so the pointer check below is what stops the test when an interface is missing.
    TheLab().RunIn("a", [&] { ASSERT_FALSE(udp::ListInterfaces(interfaces)); });

    const udp::NetInterface* lo = udp::FindInterface(interfaces, "lo");
    const udp::NetInterface* eth0 = udp::FindInterface(interfaces, "eth0");
    const udp::NetInterface* eth1 = udp::FindInterface(interfaces, "eth1");
    const udp::NetInterface* spare = udp::FindInterface(interfaces, "spare0");
    ASSERT_TRUE(lo && eth0 && eth1 && spare) << interfaces.size() << " interfaces";
    EXPECT_TRUE(lo->loopback);
    EXPECT_EQ(lo->addresses, std::vector{Address({127, 0, 0, 1}, 8)});
    for (const auto& [i, address] : {std::pair{eth0, Address({198, 51, 100, 1}, 24)},
                                     std::pair{eth1, Address({203, 0, 113, 1}, 24)}}) {
        EXPECT_EQ(i->index, Index("a", i->name.c_str())) << i->name;
        EXPECT_TRUE(i->up && i->running && i->broadcast && i->HasCarrier()) << i->name;
        EXPECT_FALSE(i->loopback || i->pointToPoint || i->bridge) << i->name;
        EXPECT_TRUE(i->virtualLink) << i->name << ": a veth has no device of its own";
        EXPECT_EQ(i->mtu, 1500u) << i->name;
        EXPECT_EQ(i->addresses, std::vector{address}) << i->name;
    }
    EXPECT_EQ(eth1->addresses.front().NetworkText(), "203.0.113.0/24");
    EXPECT_TRUE(spare->addresses.empty()) << "an interface without an address is listed all the same";
    EXPECT_FALSE(spare->up);
    EXPECT_TRUE(std::is_sorted(interfaces.begin(), interfaces.end(),
                               [](const auto& x, const auto& y) { return x.index < y.index; }));
}

TEST_F(TwoLinks, EachLinksMtuIsRead)
{
    // Only a's end of the second link changes, so eth0 still at 1500 shows that each value belongs
    // to its own interface.
    TheLab().Ip("a", {"link", "set", "eth1", "mtu", "1280"});
    std::vector<udp::NetInterface> interfaces;
    TheLab().RunIn("a", [&] { ASSERT_FALSE(udp::ListInterfaces(interfaces)); });
    EXPECT_EQ(udp::FindInterface(interfaces, "eth0")->mtu, 1500u);
    EXPECT_EQ(udp::FindInterface(interfaces, "eth1")->mtu, 1280u);
    EXPECT_EQ(udp::FindInterface(interfaces, "lo")->mtu, 65536u);
}

// br0 has an address but no port, while br1 has one veth port, port0, whose other end port1 plays
// the guest. br1 is then read in three states: port live, port without a carrier, port taken off.
TEST_F(TwoLinks, ABridgeTellsWhetherAPortIsLive)
{
    auto& lab = TheLab();
    lab.Ip("a", {"link", "add", "br0", "type", "bridge"});
    lab.Ip("a", {"addr", "add", "172.17.0.1/16", "dev", "br0"});
    lab.Ip("a", {"link", "set", "br0", "up"});
    lab.Ip("a", {"link", "add", "br1", "type", "bridge"});
    lab.Ip("a", {"link", "add", "port0", "type", "veth", "peer", "name", "port1"});
    lab.Ip("a", {"link", "set", "port0", "master", "br1"});
    // A veth end has a carrier only while both ends are up, so port1 is needed too.
    for (const char* up : {"port0", "port1", "br1"})
        lab.Ip("a", {"link", "set", up, "up"});
    std::vector<udp::NetInterface> interfaces;
    // Returns copies because each call fills the same vector again, and pointers into it from an
    // earlier call might not survive that.
    const auto list = [&] {
        lab.RunIn("a", [&] { ASSERT_FALSE(udp::ListInterfaces(interfaces)); });
        const udp::NetInterface* idle = udp::FindInterface(interfaces, "br0");
        const udp::NetInterface* used = udp::FindInterface(interfaces, "br1");
        EXPECT_TRUE(idle && used);
        return std::pair{*idle, *used};
    };
    auto [idle, used] = list();
    EXPECT_TRUE(idle.bridge && idle.virtualLink);
    EXPECT_FALSE(idle.bridgeHasLivePort || idle.bridgeHasPhysicalPort);
    EXPECT_EQ(idle.addresses, std::vector{Address({172, 17, 0, 1}, 16)});
    EXPECT_TRUE(used.bridge && used.bridgeHasLivePort);
    EXPECT_FALSE(used.bridgeHasPhysicalPort) << "a veth is no device";
    EXPECT_FALSE(udp::FindInterface(interfaces, "port0")->bridge);

    // Its guest stopped: the port is there, without a carrier.
    lab.Ip("a", {"link", "set", "port1", "down"});
    std::tie(idle, used) = list();
    EXPECT_FALSE(used.bridgeHasLivePort);
    // A port taken off (a dead switch port) leaves the bridge without one.
    lab.Ip("a", {"link", "set", "port1", "up"});
    // port1 went back up first, so port0 has its carrier again and only leaving the bridge can
    // explain the result.
    lab.Ip("a", {"link", "set", "port0", "nomaster"});
    std::tie(idle, used) = list();
    EXPECT_FALSE(used.bridgeHasLivePort);
}

TEST_P(PinnedBroadcast, LeavesByItsLinkFromItsAddressAndItsEchoIsMarkedWithIt)
{
    const PinnedCase& c = GetParam();
    const uint32_t pinned = Index("a", c.link);
    BroadcastVia(c.link, "PROBE");
    EXPECT_EQ(TheLab().RunIn("a", [] { return udp::LastBroadcastInterface(); }), pinned);
    EXPECT_EQ(TheLab().RunIn("a", [] { return udp::LastLinkStateLookup(); }), udp::LinkStateLookup::Read);

    ASSERT_TRUE(Log(c.hearer).WaitForCount(1)) << c.hearer << " heard nothing";
    const ReceivedDatagram heard = Log(c.hearer).Items().front();
    EXPECT_EQ(heard.bytes, "PROBE");
    EXPECT_EQ(heard.peerIp, c.source);
    EXPECT_EQ(heard.peerPort, kProbePort);
    // Interface indexes belong to a namespace, so the arrival interface is looked up in the
    // hearer, where its link is called eth0.
    EXPECT_EQ(heard.interfaceIndex, Index(c.hearer, "eth0"));

    ASSERT_TRUE(Log("a").WaitForCount(1)) << "no echo";
    const ReceivedDatagram echo = Log("a").Items().front();
    EXPECT_EQ(echo.bytes, "PROBE");
    EXPECT_EQ(echo.peerIp, c.source);
    EXPECT_EQ(echo.interfaceIndex, pinned) << "the echo comes back marked with the link it left by";

    EXPECT_TRUE(HeardBeforeMarker(c.deaf, c.deafAddr).empty()) << c.deaf << " heard the probe of the other link";
}

// The rows mirror each other: the hearer of one is the deaf host of the other, so a send that
// ignored its pinned link and followed one fixed route would fail one of them.
INSTANTIATE_TEST_SUITE_P(Links, PinnedBroadcast,
                         ::testing::Values(PinnedCase{"eth0", "b", "c", "198.51.100.1", TwoLinks::kC},
                                           PinnedCase{"eth1", "c", "b", TwoLinks::kAOnSecondLink, "198.51.100.2"}),
                         [](const auto& p) { return std::string(p.param.link); });

TEST_P(RefusedBroadcast, SendsNothingAndSaysWhy)
{
    const Refusal& r = GetParam();
    // Looked up before the fault: in the Gone case eth1 no longer exists afterwards and its name
    // would give 0. For the same reason the send below passes this index and does not use the
    // fixture's BroadcastVia(), which looks the name up again.
    const uint32_t index = Index("a", "eth1");
    r.apply(TheLab());
    try {
        TheLab().RunIn("a", [&] { m_a.BroadcastVia("PROBE", kProbePort, index); });
        FAIL() << "the probe went out";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), r.code) << e.Message();
        EXPECT_NE(e.Message().find(r.why), std::string::npos) << e.Message();
    }
    EXPECT_EQ(TheLab().RunIn("a", [] { return udp::LastBroadcastInterface(); }), index);
    EXPECT_TRUE(m_a.Active());
    // A probe that went out could show in two places: a's own log through the echo, and b's if it
    // took eth0. Host c is not asked, since a marker could not reach it under these faults.
    EXPECT_TRUE(HeardBeforeMarker("a", "127.0.0.1").empty()) << "an echo came back";
    EXPECT_TRUE(HeardBeforeMarker("b", "198.51.100.2").empty()) << "it left by the other link";
}

// CableOut takes down c's end, so eth1 stays up on host a but loses its carrier; SwitchedOff takes
// down a's own end and must be told apart as ENETDOWN.
INSTANTIATE_TEST_SUITE_P(
    Causes, RefusedBroadcast,
    ::testing::Values(
        Refusal{"NoAddress", [](lab::Lab& l) { l.Ip("a", {"addr", "flush", "dev", "eth1"}); }, EADDRNOTAVAIL,
                "the interface has no IPv4 address"},
        Refusal{"CableOut", [](lab::Lab& l) { l.Ip("c", {"link", "set", "eth0", "down"}); }, ENETUNREACH,
                "the interface has no carrier"},
        Refusal{"CableOutAndNoAddress",
                [](lab::Lab& l) {
                    // With both causes present the carrier must be the one reported, so the result
                    // is ENETUNREACH and not EADDRNOTAVAIL.
                    l.Ip("c", {"link", "set", "eth0", "down"});
                    l.Ip("a", {"addr", "flush", "dev", "eth1"});
                },
                ENETUNREACH, "the interface has no carrier"},
        Refusal{"SwitchedOff", [](lab::Lab& l) { l.Ip("a", {"link", "set", "eth1", "down"}); }, ENETDOWN,
                "the interface is down"},
        Refusal{"Gone", [](lab::Lab& l) { l.Ip("a", {"link", "delete", "eth1"}); }, ENODEV,
                "no interface has the index"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(TwoLinks, WithAnAddressAgainTheLinkSendsAgain)
{
    // The flush removes the address but not the interface, so its index stays valid, and the same
    // open socket serves both sends.
    TheLab().Ip("a", {"addr", "flush", "dev", "eth1"});
    EXPECT_THROW(BroadcastVia("eth1", "LOST"), EIdSocketError);
    TheLab().Ip("a", {"addr", "add", std::string(kAOnSecondLink) + "/24", "dev", "eth1"});
    BroadcastVia("eth1", "FOUND");
    ASSERT_TRUE(Log("c").WaitForCount(1));
    EXPECT_EQ(Log("c").Items().front().bytes, "FOUND");
}
