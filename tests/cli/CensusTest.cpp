// A watch's census (Census) and what it keeps of each link from check to check (WatchLinks):
// this host's own addresses, the links it checks, the route's link, and the changes reported.
#include "Census.h"
#include "WatchLinks.h"

#include <gtest/gtest.h>

namespace {

using cli::CheckReport;
using cli::CheckStatus;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

const Clock::time_point t0 = Clock::time_point(seconds(1000));

// A window of 90 s (a watch at 30 s), a floor of 120 s.
cli::CensusSettings Settings()
{
    return {seconds(90), seconds(120), seconds(86400)};
}

cli::CensusMessage CensusListing(std::vector<std::string> heard, uint32_t id = 1)
{
    cli::CensusMessage m;
    m.censusId = id;
    m.intervalMs = 30000;
    m.heard = std::move(heard);
    return m;
}

TEST(Census, CountsOtherHostsOnTheirOwnLinkAndNeverThisHost)
{
    cli::Census census(Settings());
    census.Selves({"198.51.100.1", "203.0.113.1"}, t0);
    census.Heard("eth0", "198.51.100.2", t0);
    census.Heard("eth0", "198.51.100.1", t0 + seconds(60)); // this host's own echo
    census.Heard("eth1", "203.0.113.2", t0 + seconds(60));  // another link's peer
    census.Heard("eth0", "not an address", t0);
    EXPECT_EQ(census.Count("eth0", "198.51.100.0/24", t0 + seconds(60)).peers, 1u);
    EXPECT_EQ(census.Count("eth1", "203.0.113.0/24", t0 + seconds(60)).peers, 1u);
    EXPECT_EQ(census.Count("eth2", "", t0).peers, 0u);
    EXPECT_EQ(census.Peers("eth0"), std::vector<std::string>{"198.51.100.2"});
}

TEST(Census, AnAddressThisHostGaveUpIsNoPeerForTheLongestKeepTime)
{
    cli::Census census(Settings());
    census.Selves({"198.51.100.1"}, t0);
    // A new lease: .1 is no longer this host's, .7 is. The old address's echo still comes in
    // (the runner's batch) and a peer heard at .7 before was this host all along.
    census.Heard("eth0", "198.51.100.7", t0);
    census.Selves({"198.51.100.7"}, t0 + seconds(30));
    census.Heard("eth0", "198.51.100.1", t0 + seconds(31));
    EXPECT_EQ(census.Count("eth0", "198.51.100.0/24", t0 + seconds(31)).peers, 0u);
    EXPECT_TRUE(census.Selves().count("198.51.100.1"));
    // Once the longest keep time (the floor, 120 s) is past, another host may hold it.
    census.Selves({"198.51.100.7"}, t0 + seconds(151));
    EXPECT_FALSE(census.Selves().count("198.51.100.1"));
    census.Heard("eth0", "198.51.100.1", t0 + seconds(152));
    EXPECT_EQ(census.Count("eth0", "198.51.100.0/24", t0 + seconds(152)).peers, 1u);
}

TEST(Census, AHostThatListsAnyOfThisHostsAddressesHearsIt)
{
    cli::Census census(Settings());
    census.Selves({"198.51.100.1", "203.0.113.1"}, t0);
    census.HeardCensus("eth0", "198.51.100.2", CensusListing({"198.51.100.9", "203.0.113.1"}), t0);
    census.HeardCensus("eth0", "198.51.100.3", CensusListing({"198.51.100.9"}), t0);
    census.HeardCensus("eth0", "198.51.100.1", CensusListing({"198.51.100.1"}), t0); // its own, looped back
    const cli::CensusCounts c = census.Count("eth0", "198.51.100.0/24", t0 + seconds(1));
    EXPECT_EQ(c.peers, 2u);
    EXPECT_EQ(c.censusSenders, 2u);
    EXPECT_EQ(c.heardBy, 1u);
}

TEST(Census, ALinkNoLongerCheckedLosesItsCensusButNotItsCount)
{
    cli::Census census(Settings());
    for (uint32_t i = 0; i < cli::Census::kKept + 5; ++i)
        census.Heard("eth1", cli::AddressText(0x0a000000 + i), t0);
    EXPECT_EQ(census.NotKept(), 5u);
    census.Retain({"eth0"});
    EXPECT_EQ(census.NotKept(), 5u);
    EXPECT_TRUE(census.Peers("eth1").empty());
}

// A host with eth0 (198.51.100.1/24, index 2) and eth1 (203.0.113.1/24, index 3), both up.
cli::HostLinks TwoLinks(bool eth0HasAddress = true)
{
    cli::HostLinks host;
    udp::NetInterface eth0;
    eth0.name = "eth0";
    eth0.index = 2;
    eth0.up = eth0.running = true;
    eth0.mtu = 1500;
    if (eth0HasAddress)
        eth0.addresses.push_back({{198, 51, 100, 1}, 24});
    udp::NetInterface eth1;
    eth1.name = "eth1";
    eth1.index = 3;
    eth1.up = eth1.running = true;
    eth1.addresses.push_back({{203, 0, 113, 1}, 24});
    host.interfaces = {eth0, eth1};
    for (const udp::NetInterface& i : host.interfaces)
        for (const udp::InterfaceAddress& a : i.addresses)
            host.addresses.insert(a.Text());
    return host;
}

CheckReport RouteCheck(CheckStatus status)
{
    CheckReport r;
    r.status = status;
    r.time = cli::WallClock::now();
    return r;
}

// A check of both links, each Plug.
CheckReport BothLinks()
{
    CheckReport r = RouteCheck(CheckStatus::Plug);
    r.links.resize(2);
    r.links[0].name = "eth0";
    r.links[0].index = 2;
    r.links[0].address = "198.51.100.1";
    r.links[0].network = "198.51.100.0/24";
    r.links[0].status = CheckStatus::Plug;
    r.links[1].name = "eth1";
    r.links[1].index = 3;
    r.links[1].address = "203.0.113.1";
    r.links[1].network = "203.0.113.0/24";
    r.links[1].status = CheckStatus::Plug;
    return r;
}

TEST(WatchLinks, TheRoutesLinkIsNamedByTheInterfaceItLeftByAndKeepsItsNameNetworkAndAddressWhenItLeavesByNone)
{
    cli::WatchLinks links(Settings());
    cli::WatchMetrics m;
    links.Add(RouteCheck(CheckStatus::Plug), 2, {}, TwoLinks(), t0, m);
    ASSERT_EQ(m.links.size(), 1u);
    EXPECT_EQ(m.links[0].interface, "eth0");
    EXPECT_EQ(m.links[0].network, "198.51.100.0/24");
    EXPECT_EQ(m.links[0].address, "198.51.100.1");
    ASSERT_EQ(links.Sendable().size(), 1u);
    EXPECT_EQ(links.Sendable()[0].index, 2u);
    EXPECT_EQ(links.Sendable()[0].address, "198.51.100.1");
    EXPECT_EQ(links.Sendable()[0].prefixLength, 24u);
    EXPECT_EQ(links.Sendable()[0].mtu, 1500u);
    // The cable is pulled and the address goes with it: no route, the probe leaves by nothing.
    links.Add(RouteCheck(CheckStatus::NotSent), 0, {}, TwoLinks(false), t0 + seconds(30), m);
    ASSERT_EQ(m.links.size(), 1u);
    EXPECT_EQ(m.links[0].interface, "eth0");
    EXPECT_EQ(m.links[0].network, "198.51.100.0/24");
    EXPECT_EQ(m.links[0].address, "198.51.100.1");
    EXPECT_EQ(m.links[0].lastStatus, CheckStatus::NotSent);
    EXPECT_EQ(m.links[0].checks, (std::array<uint64_t, 3>{1, 0, 1}));
    EXPECT_TRUE(links.Sendable().empty()) << "no census goes out by no link";
}

TEST(WatchLinks, ARouteThatNeverLeftByAnInterfaceIsReportedWithoutAName)
{
    cli::WatchLinks links(Settings());
    cli::WatchMetrics m;
    links.Add(RouteCheck(CheckStatus::NotSent), 0, {}, TwoLinks(), t0, m);
    ASSERT_EQ(m.links.size(), 1u);
    EXPECT_EQ(m.links[0].interface, "");
    EXPECT_EQ(m.links[0].network, "");
}

// Several links: each counts only the hosts heard on its own interface, never this host, and
// reports a change only after it had heard someone.
TEST(WatchLinks, EachLinkCountsItsOwnPeersAndReportsWhenItStopsAndStartsHearingThem)
{
    cli::WatchLinks links(Settings());
    cli::WatchMetrics m;
    const CheckReport r = BothLinks();
    using Heard = cli::CheckRunner::SendersHeard;
    const cli::HostLinks host = TwoLinks();
    const auto hearing = [](const std::vector<cli::CensusChange>& changes) {
        std::vector<cli::CensusChange> kept;
        for (const cli::CensusChange& c : changes)
            if (c.event == cli::CensusEvent::Hearing)
                kept.push_back(c);
        return kept;
    };

    // Nobody but this host on either link: no change to report, the window not yet full.
    Heard own = {{2, {{"198.51.100.1", t0}}}, {3, {{"203.0.113.1", t0}}}};
    EXPECT_TRUE(links.Add(r, 0, own, host, t0, m).empty());
    EXPECT_EQ(m.links[0].peers, 0u);
    EXPECT_FALSE(m.links[0].censusFull);
    EXPECT_EQ(links.Sendable().size(), 2u);

    // Two peers on eth0, one of them also heard on eth1 (and an interface not checked).
    Heard peers = {{2, {{"198.51.100.2", t0 + seconds(25)}, {"198.51.100.3", t0 + seconds(28)}}},
                   {3, {{"198.51.100.2", t0 + seconds(26)}}},
                   {9, {{"192.0.2.7", t0 + seconds(27)}}}};
    EXPECT_TRUE(links.Add(r, 0, peers, host, t0 + seconds(30), m).empty()); // the first peers: no change
    EXPECT_EQ(m.links[0].peers, 2u);
    EXPECT_EQ(m.links[0].peersOwnNetwork, 2u);
    EXPECT_EQ(m.links[1].peers, 1u);
    EXPECT_EQ(m.links[1].peersOtherNetworks, 1u);
    EXPECT_EQ(m.links[1].strangers, std::vector<std::string>{"198.51.100.2"});
    EXPECT_EQ(links.Peers("eth0"), (std::vector<std::string>{"198.51.100.2", "198.51.100.3"}));

    // eth0 hears nobody from then on: the peers stay counted for the floor (120 s), then it reports once.
    EXPECT_TRUE(hearing(links.Add(r, 0, {}, host, t0 + seconds(90), m)).empty());
    EXPECT_TRUE(m.links[0].censusFull);
    EXPECT_EQ(m.links[0].peers, 2u);
    std::vector<cli::CensusChange> changes = hearing(links.Add(r, 0, {}, host, t0 + seconds(150), m));
    ASSERT_EQ(changes.size(), 2u); // both links stopped hearing
    EXPECT_EQ(changes[0].link, "eth0");
    EXPECT_EQ(changes[0].network, "198.51.100.0/24");
    EXPECT_FALSE(changes[0].hearing);
    EXPECT_EQ(changes[0].windowSeconds, 90);
    EXPECT_TRUE(links.Add(r, 0, {}, host, t0 + seconds(180), m).empty()); // said once

    changes = hearing(links.Add(r, 0, {{2, {{"198.51.100.3", t0 + seconds(200)}}}}, host, t0 + seconds(210), m));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].link, "eth0");
    EXPECT_TRUE(changes[0].hearing);
    EXPECT_EQ(changes[0].peers, 1u);
    EXPECT_EQ(m.links[0].checks[0], 6u);
}

// The runner could not keep every sender heard on eth0 (a flood of forged addresses): eth0's
// census overflows for a window, eth1's not.
TEST(WatchLinks, ALinkWhoseSendersTheRunnerCouldNotAllKeepOverflows)
{
    cli::WatchLinks links(Settings());
    cli::WatchMetrics m;
    links.Add(BothLinks(), 0, {}, TwoLinks(), t0, m, {{2, t0 - seconds(1)}});
    EXPECT_TRUE(m.links[0].censusOverflow);
    EXPECT_FALSE(m.links[1].censusOverflow);
    links.Add(BothLinks(), 0, {}, TwoLinks(), t0 + seconds(90), m);
    EXPECT_FALSE(m.links[0].censusOverflow);
}

TEST(WatchLinks, ALinkThatLostItsAddressKeepsTheNetworkItHad)
{
    cli::WatchLinks links(Settings());
    cli::WatchMetrics m;
    CheckReport r = RouteCheck(CheckStatus::Plug);
    r.links.resize(1);
    r.links[0].name = "eth0";
    r.links[0].address = "198.51.100.1";
    r.links[0].network = "198.51.100.0/24";
    r.links[0].status = CheckStatus::Plug;
    links.Add(r, 0, {}, TwoLinks(), t0, m);
    r.links[0].network = "";
    r.links[0].address = "";
    r.links[0].status = CheckStatus::NotSent;
    links.Add(r, 0, {}, TwoLinks(false), t0 + seconds(30), m);
    EXPECT_EQ(m.links[0].network, "198.51.100.0/24");
    EXPECT_EQ(m.links[0].address, "198.51.100.1");
    EXPECT_EQ(m.links[0].lastStatus, CheckStatus::NotSent);
    EXPECT_TRUE(links.Sendable().empty());
}

// The census datagrams heard on a link, by the interface they came on: hearers, and the
// changes, which wait for a full window.
TEST(WatchLinks, CensusDatagramsGiveTheHearersAndTheChangesWaitForAFullWindow)
{
    cli::WatchLinks links(Settings());
    cli::WatchMetrics m;
    const CheckReport r = BothLinks();
    const cli::HostLinks host = TwoLinks();
    const auto kinds = [](const std::vector<cli::CensusChange>& changes, cli::CensusEvent event) {
        size_t n = 0;
        for (const cli::CensusChange& c : changes)
            n += c.event == event ? 1 : 0;
        return n;
    };
    // eth1 hears only a host of eth0's network (a wrong segment), which hears it.
    for (int s = 0; s <= 90; s += 30) {
        const uint32_t id = static_cast<uint32_t>(s);
        links.HeardCensus(3, "198.51.100.2", CensusListing({"203.0.113.1"}, id), t0 + seconds(s), host);
        links.HeardCensus(2, "198.51.100.3", CensusListing({}, id), t0 + seconds(s), host);
        const std::vector<cli::CensusChange> changes = links.Add(r, 0, {}, host, t0 + seconds(s), m);
        EXPECT_EQ(m.links[1].heardBy, 1u);
        EXPECT_EQ(m.links[1].censusSenders, 1u);
        EXPECT_EQ(m.links[0].heardBy, 0u);
        EXPECT_EQ(m.links[0].censusSenders, 1u);
        if (s < 90) {
            EXPECT_TRUE(changes.empty()) << "at " << s << " s: the window is not full";
        } else {
            EXPECT_EQ(kinds(changes, cli::CensusEvent::WrongSegment), 1u);
            EXPECT_EQ(kinds(changes, cli::CensusEvent::Unheard), 1u) << "eth0: its census sender does not hear it";
            EXPECT_EQ(kinds(changes, cli::CensusEvent::Stranger), 0u) << "a wrong segment has no strangers";
            EXPECT_EQ(changes.size(), 2u);
            for (const cli::CensusChange& c : changes) {
                EXPECT_EQ(c.windowSeconds, 90);
                EXPECT_EQ(c.memorySeconds, 86400);
            }
        }
    }
}

} // namespace
