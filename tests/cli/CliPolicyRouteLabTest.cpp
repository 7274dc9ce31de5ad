// plugcheck-cli where a policy rule routes UDP to port 4000 another way than the main table: host
// a's main table leads through eth0 to b, the rule (ip rule ... ipproto udp dport 4000) through
// eth1 to c. The check takes the link that the probe actually leaves by, so the carrier read is
// that link's: the rule's for the plain check, the named one for -I (which the rule cannot move).
// Peers in b and c tell which link the probe took.
#include "CliLabSupport.h"
#include "CliTwoLinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace clilab;

namespace {

struct RoutedCase {
    const char* name;
    std::vector<std::string> args;
    bool refuseNetlink;  // run inside refuse-netlink: the route is asked through a socket, not rtnetlink
    const char* pulled;  // a's interface whose cable is pulled
    int code;
    const char* line;    // how the output starts
    const char* heardBy; // the peer that got the probe ("b" or "c"), or nullptr for none
};

void PrintTo(const RoutedCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliPolicyRoute : public CliTwoLinks, public ::testing::WithParamInterface<RoutedCase> {
protected:
    void SetUp() override
    {
        CliTwoLinks::SetUp();
        if (IsSkipped())
            return;
        TheLab().Ip("a", {"route", "add", "default", "via", kC, "dev", "eth1", "table", "100"});
        TheLab().Ip("a", {"route", "add", "198.51.100.0/24", "dev", "eth0", "table", "100"});
        TheLab().Ip("a", {"rule", "add", "ipproto", "udp", "dport", "4000", "lookup", "100"});
    }
};

bool Has(const std::vector<std::string>& senders, const std::string& address)
{
    return std::find(senders.begin(), senders.end(), address) != senders.end();
}

} // namespace

TEST_P(CliPolicyRoute, TheCarrierCheckedIsThatOfTheLinkUsed)
{
    const RoutedCase& c = GetParam();
    Peer b(TheLab(), "b");
    Peer peerC(TheLab(), "c");
    CableOut(c.pulled);
    const std::string line = c.refuseNetlink ? std::string("exec '") + PLUGCHECK_REFUSE_NETLINK + "' \"$0\" \"$@\" 2>\"$ERR\""
                                             : CliProcess::kPlainLine;
    const CliRun r = CliProcess(TheLab(), "a", c.args, line.c_str()).Wait();
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << r.out;
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;

    const std::vector<std::string> heardByB = b.Senders(), heardByC = peerC.Senders();
    const bool hasB = Has(heardByB, lab::Lab::Address("a")), hasC = Has(heardByC, kAOnSecondLink);
    EXPECT_EQ(hasB, c.heardBy && std::string(c.heardBy) == "b") << "b heard " << heardByB.size() << " datagrams";
    EXPECT_EQ(hasC, c.heardBy && std::string(c.heardBy) == "c") << "c heard " << heardByC.size() << " datagrams";
}

INSTANTIATE_TEST_SUITE_P(
    ByDestinationPort, CliPolicyRoute,
    ::testing::Values(
        RoutedCase{"PlainTheRulesLinkOut", {}, false, "eth1", 2, "Socket Error or UnPlug: the interface has no carrier (cable out?)", nullptr},
        RoutedCase{"PlainTheMainTablesLinkOut", {}, false, "eth0", 0, "Plug\n", "c"},
        RoutedCase{"PlainNetlinkRefusedTheRulesLinkOut", {}, true, "eth1", 2, "Socket Error or UnPlug: ", nullptr},
        RoutedCase{"PlainNetlinkRefusedTheMainTablesLinkOut", {}, true, "eth0", 0, "Plug\n", "c"},
        RoutedCase{"NamedLinkOut", {"-I", "eth0"}, false, "eth0", 2, "eth0: Socket Error or UnPlug: ", nullptr},
        RoutedCase{"NamedLinkUpTheRulesLinkOut", {"-I", "eth0"}, false, "eth1", 0, "eth0: Plug\n", "b"},
        RoutedCase{"TheRulesLinkNamedTheOtherOut", {"-I", "eth1"}, false, "eth0", 0, "eth1: Plug\n", "c"}),
    [](const auto& p) { return std::string(p.param.name); });
