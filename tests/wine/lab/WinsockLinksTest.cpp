// The UDP layer's links over Winsock, under Wine, inside lab host a with more links
// (wine-lab --links): eth0 to b (198.51.100.1/24), eth1 to c (203.0.113.1/24), spare0 (a carrier,
// no address, as Windows leaves an adapter whose cable is out) and down0 (192.0.2.1/24, switched
// off: Wine takes an adapter's operational state from IFF_UP alone). The adapters as GetAdaptersAddresses lists
// them, a broadcast out each link (to its subnet-directed broadcast address) whose own echo comes
// back marked with that adapter, and the sends that must be refused.
#include "udp/IdUDPServer.h"

#include "ReceivedLog.h"
#include "WinProbes.h"
#include "udp/IdException.h"
#include "udp/LinkState.h"
#include "udp/NetInterface.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each test gets its own adapter list and its own server. A fatal failure in SetUp keeps gtest
// from running the test body, so no test works with a list that could not be read.
class WinsockLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(udp::ListInterfaces(m_adapters));
        m_server.SetDefaultPort(kProbePort);
        // The handler is set before SetActive, so a datagram that arrives right after activation
        // is already logged.
        m_server.SetOnUDPRead(m_log.Handler());
        m_server.EnableBroadcastVia();
        m_server.SetActive(true);
    }

    // A missing name is a non-fatal failure, because ASSERT_* cannot be used in a function that
    // returns a value. The test is marked failed but goes on with an empty adapter, so a caller
    // that needs a real one must check.
    const udp::NetInterface& Adapter(const char* name)
    {
        const udp::NetInterface* adapter = udp::FindInterface(m_adapters, name);
        if (!adapter) {
            std::string names;
            for (const udp::NetInterface& i : m_adapters)
                names += " '" + i.name + "'";
            ADD_FAILURE() << "no adapter " << name << " among" << names;
            // Static, because the caller gets a reference that must outlive this call.
            static const udp::NetInterface none;
            return none;
        }
        return *adapter;
    }

    std::vector<udp::NetInterface> m_adapters;
    ReceivedLog m_log; // outlives the server: deactivation may still run a pending hand-over
    // Members are destroyed in reverse order of declaration, so the server must stay declared
    // after the log its handler writes to.
    TIdUDPServer m_server{nullptr};
};

struct LinkCase {
    const char* adapter;
    const char* address;
    const char* network;
};

class WinsockLinksPinned : public WinsockLinks, public ::testing::WithParamInterface<LinkCase> {};

// An empty adapter name stands for an index that no adapter has; `why` need only be a part of the
// error message.
struct RefusalCase {
    const char* adapter;
    int code;
    const char* why;
};

class WinsockLinksRefused : public WinsockLinks, public ::testing::WithParamInterface<RefusalCase> {};

} // namespace

TEST_F(WinsockLinks, ListsEachAdapterWithItsIndexStateAndAddresses)
{
    const udp::NetInterface& lo = Adapter("lo");
    EXPECT_TRUE(lo.loopback);
    EXPECT_FALSE(lo.broadcast);
    for (const auto& [name, network] : {std::pair{"eth0", "198.51.100.0/24"}, std::pair{"eth1", "203.0.113.0/24"}}) {
        const udp::NetInterface& link = Adapter(name);
        EXPECT_NE(link.index, 0u) << name;
        EXPECT_TRUE(link.HasCarrier() && link.broadcast) << name;
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_EQ(link.addresses.size(), 1u) << name;
        EXPECT_EQ(link.addresses.front().NetworkText(), network);
        EXPECT_EQ(link.mtu, 1500u) << name << ": IP_ADAPTER_ADDRESSES::Mtu";
        EXPECT_FALSE(link.virtualLink || link.bridge) << name << ": a Linux matter";
    }
    // BroadcastVia picks the link by index, so two links sharing one could not be told apart.
    EXPECT_NE(Adapter("eth0").index, Adapter("eth1").index);
    EXPECT_TRUE(Adapter("spare0").addresses.empty()) << "an adapter without an address is listed all the same";
    EXPECT_FALSE(Adapter("down0").HasCarrier());
    EXPECT_TRUE(std::is_sorted(m_adapters.begin(), m_adapters.end(),
                               [](const auto& x, const auto& y) { return x.index < y.index; }));
}

TEST_P(WinsockLinksPinned, TheProbeLeavesFromTheAdaptersAddressAndItsEchoIsMarkedWithIt)
{
    const LinkCase& c = GetParam();
    const udp::NetInterface& adapter = Adapter(c.adapter);
    // Stops here if Adapter found nothing, before a probe goes out with a placeholder's index.
    ASSERT_NE(adapter.index, 0u);
    m_server.BroadcastVia("PROBE", kProbePort, adapter.index);
    EXPECT_EQ(udp::LastLinkStateLookup(), udp::LinkStateLookup::Read);
    EXPECT_EQ(udp::LastBroadcastInterface(), adapter.index);
    ASSERT_TRUE(m_log.WaitForCount(1));
    const ReceivedDatagram echo = m_log.Items().front();
    EXPECT_EQ(echo.bytes, "PROBE");
    EXPECT_EQ(echo.peerIp, c.address);
    EXPECT_EQ(echo.interfaceIndex, adapter.index);
}

INSTANTIATE_TEST_SUITE_P(Links, WinsockLinksPinned,
                         ::testing::Values(LinkCase{"eth0", "198.51.100.1", "198.51.100.0/24"},
                                           LinkCase{"eth1", "203.0.113.1", "203.0.113.0/24"}),
                         [](const auto& p) { return std::string(p.param.adapter); });

TEST_P(WinsockLinksRefused, NothingIsSentAndTheReasonIsGiven)
{
    const RefusalCase& c = GetParam();
    // The number 999999 also appears in the message expected for the empty name, so change both
    // together.
    const uint32_t index = *c.adapter ? Adapter(c.adapter).index : 999999;
    try {
        m_server.BroadcastVia("PROBE", kProbePort, index);
        // FAIL returns from the test, so the marker check below runs only after a refusal.
        FAIL() << "the probe went out";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), c.code) << e.Message();
        EXPECT_NE(e.Message().find(c.why), std::string::npos) << e.Message();
    }
    // The marker replaces a wait for silence: an echo of the refused probe would have been queued
    // earlier and so stand first in the log.
    SendDatagram("127.0.0.1", kProbePort, "marker");
    ASSERT_TRUE(m_log.WaitForCount(1));
    EXPECT_EQ(m_log.Items().front().bytes, "marker") << "the refused probe came back";
}

INSTANTIATE_TEST_SUITE_P(Causes, WinsockLinksRefused,
                         ::testing::Values(RefusalCase{"spare0", WSAEADDRNOTAVAIL, "has no IPv4 address"},
                                           RefusalCase{"down0", WSAENETUNREACH, "has no carrier"},
                                           RefusalCase{"", WSAENETDOWN, "no adapter has the index 999999"}),
                         [](const auto& p) { return std::string(*p.param.adapter ? p.param.adapter : "gone"); });

TEST_F(WinsockLinks, AnyDatagramComesWithTheAdapterItArrivedOn)
{
    SendDatagram("198.51.100.1", kProbePort, "to eth0's address");
    ASSERT_TRUE(m_log.WaitForCount(1));
    // Only a nonzero index is required here, not eth0's own.
    EXPECT_NE(m_log.Items().front().interfaceIndex, 0u) << "WSARecvMsg with IP_PKTINFO is not in use";
}
