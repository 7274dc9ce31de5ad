// The carrier rule where a policy rule routes the probe by its port: the route is looked up as the
// send will take it (protocol UDP, both ports), the send leaves by the interface the lookup named,
// and that interface's carrier is the one checked. Host a's main table routes through eth0 to b;
// the rule sends UDP of port 4000 through eth1 to c (TwoLinks.h).
#include "TwoLinks.h"
#include "udp/IdException.h"
#include "udp/LinkState.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

struct RoutedCase {
    const char* name;
    const char* rule;     // the rule's port selector: "dport" or "sport"
    const char* unplug;   // the host whose end of its link with a is taken down, or nullptr
    bool sent;
};

void PrintTo(const RoutedCase& c, std::ostream* os)
{
    *os << c.name;
}

class PolicyRoutedBroadcast : public lab::TwoLinks, public ::testing::WithParamInterface<RoutedCase> {
protected:
    void SetUp() override
    {
        TwoLinks::SetUp();
        if (IsSkipped())
            return;
        TheLab().Ip("a", {"route", "add", "default", "via", kC, "dev", "eth1", "table", "100"});
        TheLab().Ip("a", {"route", "add", "198.51.100.0/24", "dev", "eth0", "table", "100"}); // b stays reachable
        TheLab().Ip("a", {"rule", "add", "ipproto", "udp", GetParam().rule, "4000", "lookup", "100"});
    }
};

} // namespace

TEST_P(PolicyRoutedBroadcast, TheLinkThatTheRuleChoosesIsCheckedAndUsed)
{
    const RoutedCase& c = GetParam();
    const uint32_t eth1 = Index("a", "eth1");
    if (c.unplug)
        TheLab().Ip(c.unplug, {"link", "set", "eth0", "down"});
    if (c.sent) {
        Broadcast("PROBE");
        ASSERT_TRUE(Log("c").WaitForCount(1)) << "c heard nothing";
        EXPECT_EQ(Log("c").Items().front().peerIp, kAOnSecondLink);
        ASSERT_TRUE(Log("a").WaitForCount(1)) << "no echo";
        EXPECT_EQ(Log("a").Items().front().interfaceIndex, eth1);
        if (!c.unplug) {
            EXPECT_TRUE(HeardBeforeMarker("b", "198.51.100.2").empty()) << "b heard the probe";
        }
    } else {
        try {
            Broadcast("PROBE");
            FAIL() << "the probe went out";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), ENETUNREACH) << e.Message();
        }
        EXPECT_TRUE(HeardBeforeMarker("a", "127.0.0.1").empty()) << "an echo came back";
    }
    EXPECT_EQ(TheLab().RunIn("a", [] { return udp::LastBroadcastInterface(); }), eth1);
    EXPECT_EQ(TheLab().RunIn("a", [] { return udp::LastLinkStateLookup(); }), udp::LinkStateLookup::Read);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PolicyRoutedBroadcast,
    ::testing::Values(RoutedCase{"ByDestinationPort", "dport", nullptr, true},
                      RoutedCase{"ByDestinationPortItsCableOut", "dport", "c", false},
                      RoutedCase{"ByDestinationPortTheOtherCableOut", "dport", "b", true},
                      RoutedCase{"BySourcePortItsCableOut", "sport", "c", false},
                      RoutedCase{"BySourcePortTheOtherCableOut", "sport", "b", true}),
    [](const auto& p) { return std::string(p.param.name); });
