// The interface list and the carrier rule in a sandbox that refuses netlink (NetlinkRefusal.h):
// the interfaces and their carriers are still read, through the AF_INET socket's ioctls, and a
// pulled cable is still refused. Only with the ioctls refused as well is the state unread; the
// send then goes out, and says so. Each sandbox is a thread of its own, inside host a of the
// TwoLinks lab (a's eth0 to b, eth1 to c).
#include "NamespaceScope.h"
#include "NetlinkRefusal.h"
#include "TwoLinks.h"
#include "UdpProbes.h"
#include "udp/IdException.h"
#include "udp/LinkState.h"
#include "udp/NetInterface.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class NetlinkRefused : public lab::TwoLinks {
protected:
    // Runs `fn` on a thread of its own inside host a, refused `what`.
    void InSandbox(lab::Refuse what, const std::function<void()>& fn)
    {
        std::thread sandbox([&] {
            try {
                lab::NamespaceScope inside(TheLab().HostFd("a"));
                lab::RefuseOnThisThread(what);
                fn();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
        sandbox.join();
    }
};

// What both ways must agree on (a bridge's ports come from sysfs there, which may not show this
// namespace: not compared).
std::string Summary(const udp::NetInterface& i)
{
    std::string text = i.name + " #" + std::to_string(i.index) + (i.up ? " up" : "") + (i.running ? " running" : "") +
                       (i.broadcast ? " broadcast" : "") + (i.loopback ? " loopback" : "");
    for (const udp::InterfaceAddress& a : i.addresses)
        text += " " + a.Text() + " in " + a.NetworkText();
    return text;
}

std::vector<std::string> Summaries(const std::vector<udp::NetInterface>& interfaces)
{
    std::vector<std::string> all;
    for (const udp::NetInterface& i : interfaces)
        all.push_back(Summary(i));
    return all;
}

struct Pull {
    const char* name;
    std::function<void(lab::Lab&)> apply;
    const char* via; // a's interface for BroadcastVia, or nullptr for a broadcast along the route
};

void PrintTo(const Pull& p, std::ostream* os)
{
    *os << p.name;
}

class NetlinkRefusedPulledCable : public NetlinkRefused, public ::testing::WithParamInterface<Pull> {};

} // namespace

TEST_F(NetlinkRefused, TheInterfacesAreListedAsNetlinkListsThem)
{
    TheLab().Ip("a", {"link", "add", "spare0", "type", "veth", "peer", "name", "spare1"});
    TheLab().Ip("a", {"addr", "add", "192.0.2.7/28", "dev", "eth1"}); // a second address
    TheLab().Ip("c", {"link", "set", "eth0", "down"});                // eth1 without a carrier
    std::vector<udp::NetInterface> byNetlink, byIoctls;
    TheLab().RunIn("a", [&] { ASSERT_FALSE(udp::ListInterfaces(byNetlink)); });
    InSandbox(lab::Refuse::Netlink, [&] {
        const udp::SocketError e = udp::ListInterfaces(byIoctls);
        EXPECT_FALSE(e) << e.message;
    });
    EXPECT_EQ(Summaries(byIoctls), Summaries(byNetlink));
    ASSERT_NE(udp::FindInterface(byIoctls, "eth1"), nullptr);
    EXPECT_FALSE(udp::FindInterface(byIoctls, "eth1")->HasCarrier());
    EXPECT_EQ(udp::FindInterface(byIoctls, "eth1")->addresses.size(), 2u);
    ASSERT_NE(udp::FindInterface(byIoctls, "spare0"), nullptr) << "an interface without an address is listed";
}

TEST_P(NetlinkRefusedPulledCable, IsStillSeenAndRefused)
{
    const Pull& p = GetParam();
    p.apply(TheLab());
    const uint32_t index = p.via ? Index("a", p.via) : Index("a", "eth0");
    InSandbox(lab::Refuse::Netlink, [&] {
        try {
            if (p.via)
                m_a.BroadcastVia("PROBE", kProbePort, index);
            else
                m_a.Broadcast("PROBE", kProbePort);
            ADD_FAILURE() << "the probe went out";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), ENETUNREACH) << e.Message();
        }
        EXPECT_EQ(udp::LastLinkStateLookup(), udp::LinkStateLookup::Read);
        EXPECT_EQ(udp::LastBroadcastInterface(), index);
    });
    EXPECT_TRUE(HeardBeforeMarker("a", "127.0.0.1").empty()) << "an echo came back";
}

INSTANTIATE_TEST_SUITE_P(
    Sends, NetlinkRefusedPulledCable,
    ::testing::Values(Pull{"AlongTheRoute", [](lab::Lab& l) { l.Unplug("a"); }, nullptr},
                      Pull{"OutTheSecondLink", [](lab::Lab& l) { l.Ip("c", {"link", "set", "eth0", "down"}); }, "eth1"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(NetlinkRefused, AWorkingLinkStillSendsWithItsStateRead)
{
    const uint32_t eth0 = Index("a", "eth0");
    InSandbox(lab::Refuse::Netlink, [&] {
        m_a.Broadcast("PROBE", kProbePort);
        EXPECT_EQ(udp::LastLinkStateLookup(), udp::LinkStateLookup::Read);
        EXPECT_EQ(udp::LastBroadcastInterface(), eth0);
    });
    ASSERT_TRUE(Log("b").WaitForCount(1));
    EXPECT_EQ(Log("b").Items().front().bytes, "PROBE");
}

TEST_F(NetlinkRefused, WithEveryWayRefusedTheStateIsUnreadAndTheSendSaysSo)
{
    TheLab().Unplug("a");
    InSandbox(lab::Refuse::NetlinkAndInterfaceIoctls, [&] {
        std::vector<udp::NetInterface> interfaces;
        const udp::SocketError e = udp::ListInterfaces(interfaces);
        EXPECT_TRUE(e);
        EXPECT_NE(e.message.find("could not be read"), std::string::npos) << e.message;
        EXPECT_TRUE(interfaces.empty());

        // The layer cannot tell: the probe goes out, and the caller learns that it went unchecked.
        EXPECT_NO_THROW(m_a.Broadcast("PROBE", kProbePort));
        EXPECT_EQ(udp::LastLinkStateLookup(), udp::LinkStateLookup::Unread);
        EXPECT_EQ(udp::LastBroadcastInterface(), 0u);
    });
}

TEST_F(NetlinkRefused, TheSendLeavesByTheInterfaceThatWasCheckedEvenWhereARuleWouldTakeItElsewhere)
{
    // Without netlink the route is asked for a socket of its own, whose source port is not 4000:
    // a rule on the source port routes the probe through eth1, whose cable is out, while the
    // lookup names eth0. Pinned to eth0, the probe cannot take the unchecked way.
    TheLab().Ip("a", {"route", "add", "default", "via", kC, "dev", "eth1", "table", "100"});
    TheLab().Ip("a", {"rule", "add", "ipproto", "udp", "sport", "4000", "lookup", "100"});
    TheLab().Ip("c", {"link", "set", "eth0", "down"});
    const uint32_t eth0 = Index("a", "eth0");
    InSandbox(lab::Refuse::Netlink, [&] {
        m_a.Broadcast("PROBE", kProbePort);
        EXPECT_EQ(udp::LastBroadcastInterface(), eth0);
    });
    ASSERT_TRUE(Log("b").WaitForCount(1)) << "the probe did not leave by the interface that was checked";
    EXPECT_EQ(Log("b").Items().front().bytes, "PROBE");
}
