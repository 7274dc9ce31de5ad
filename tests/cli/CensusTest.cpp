// A watch's census (Census) and what it keeps of each link from check to check (WatchLinks):
// the window, this host's own addresses, the bounds, the route's link, and the changes reported.
#include "Census.h"
#include "WatchLinks.h"

#include <gtest/gtest.h>

namespace {

using cli::CheckReport;
using cli::CheckStatus;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

const Clock::time_point t0 = Clock::time_point(seconds(1000));

TEST(Census, CountsOtherHostsHeardWithinTheWindowAndForgetsOlderOnes)
{
    cli::Census census(seconds(90));
    census.Heard("eth0", "198.51.100.2", t0);
    census.Heard("eth0", "198.51.100.3", t0 + seconds(60));
    census.Heard("eth0", "198.51.100.1", t0 + seconds(60)); // this host's own echo
    census.Heard("eth1", "203.0.113.2", t0 + seconds(60));  // another link's peer
    const std::set<std::string> selves = {"198.51.100.1", "203.0.113.1"};
    EXPECT_EQ(census.Peers("eth0", selves, t0 + seconds(90)), 2u);
    EXPECT_EQ(census.Peers("eth0", selves, t0 + seconds(91)), 1u); // .2 fell out of the window
    census.Heard("eth0", "198.51.100.2", t0 + seconds(95));        // and comes back
    EXPECT_EQ(census.Peers("eth0", selves, t0 + seconds(150)), 2u);
    EXPECT_EQ(census.Peers("eth0", selves, t0 + seconds(200)), 0u);
    EXPECT_EQ(census.Peers("eth2", selves, t0), 0u);
    // A late-stamped batch does not move a host's last time back.
    census.Heard("eth1", "203.0.113.2", t0 + seconds(10));
    EXPECT_EQ(census.Peers("eth1", selves, t0 + seconds(140)), 1u);
}

TEST(Census, IsFullOnceALinkWasWatchedForAWholeWindow)
{
    cli::Census census(seconds(90));
    EXPECT_FALSE(census.Full("eth0", t0));
    census.Watch("eth0", t0);
    census.Watch("eth0", t0 + seconds(30)); // watched since t0 still
    EXPECT_FALSE(census.Full("eth0", t0 + seconds(89)));
    EXPECT_TRUE(census.Full("eth0", t0 + seconds(90)));
    census.Heard("eth1", "203.0.113.2", t0); // heard, never watched
    EXPECT_FALSE(census.Full("eth1", t0 + seconds(500)));
}

TEST(Census, KeepsABoundedNumberOfHostsPerLinkAndCountsTheRest)
{
    cli::Census census(seconds(90));
    for (size_t i = 0; i < cli::Census::kKept + 10; ++i)
        census.Heard("eth0", "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), t0);
    census.Heard("eth0", "10.0.0.0", t0 + seconds(1)); // one it kept: refreshed, not counted
    EXPECT_EQ(census.Peers("eth0", {}, t0 + seconds(1)), cli::Census::kKept);
    EXPECT_EQ(census.NotKept(), 10u);
    // Once they fall out of the window there is room again.
    census.Heard("eth0", "10.9.9.9", t0 + seconds(200));
    EXPECT_EQ(census.Peers("eth0", {}, t0 + seconds(200)), 1u);
}

// A host with eth0 (198.51.100.1/24, index 2) and eth1 (203.0.113.1/24, index 3).
cli::HostLinks TwoLinks(bool eth0HasAddress = true)
{
    cli::HostLinks host;
    udp::NetInterface eth0;
    eth0.name = "eth0";
    eth0.index = 2;
    if (eth0HasAddress)
        eth0.addresses.push_back({{198, 51, 100, 1}, 24});
    udp::NetInterface eth1;
    eth1.name = "eth1";
    eth1.index = 3;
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

TEST(WatchLinks, TheRoutesLinkIsNamedByTheInterfaceItLeftByAndKeepsItsNameAndNetworkWhenItLeavesByNone)
{
    cli::WatchLinks links(seconds(90));
    cli::WatchMetrics m;
    links.Add(RouteCheck(CheckStatus::Plug), 2, {}, TwoLinks(), t0, m);
    ASSERT_EQ(m.links.size(), 1u);
    EXPECT_EQ(m.links[0].interface, "eth0");
    EXPECT_EQ(m.links[0].network, "198.51.100.0/24");
    // The cable is pulled and the address goes with it: no route, the probe leaves by nothing.
    links.Add(RouteCheck(CheckStatus::NotSent), 0, {}, TwoLinks(false), t0 + seconds(30), m);
    ASSERT_EQ(m.links.size(), 1u);
    EXPECT_EQ(m.links[0].interface, "eth0");
    EXPECT_EQ(m.links[0].network, "198.51.100.0/24");
    EXPECT_EQ(m.links[0].lastStatus, CheckStatus::NotSent);
    EXPECT_EQ(m.links[0].checks, (std::array<uint64_t, 3>{1, 0, 1}));
}

TEST(WatchLinks, ARouteThatNeverLeftByAnInterfaceIsReportedWithoutAName)
{
    cli::WatchLinks links(seconds(90));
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
    cli::WatchLinks links(seconds(90));
    cli::WatchMetrics m;
    CheckReport r = RouteCheck(CheckStatus::Plug);
    r.links.resize(2);
    r.links[0].name = "eth0";
    r.links[0].index = 2;
    r.links[0].network = "198.51.100.0/24";
    r.links[0].status = CheckStatus::Plug;
    r.links[1].name = "eth1";
    r.links[1].index = 3;
    r.links[1].network = "203.0.113.0/24";
    r.links[1].status = CheckStatus::Plug;
    using Heard = cli::CheckRunner::SendersHeard;
    const cli::HostLinks host = TwoLinks();

    // Nobody but this host on either link: no change to report, the window not yet full.
    Heard own = {{2, {{"198.51.100.1", t0}}}, {3, {{"203.0.113.1", t0}}}};
    EXPECT_TRUE(links.Add(r, 0, own, host, t0, m).empty());
    EXPECT_EQ(m.links[0].peers, 0u);
    EXPECT_FALSE(m.links[0].censusFull);

    // Two peers on eth0, one of them also heard on eth1 (and an interface not checked).
    Heard peers = {{2, {{"198.51.100.2", t0 + seconds(25)}, {"198.51.100.3", t0 + seconds(28)}}},
                   {3, {{"198.51.100.2", t0 + seconds(26)}}},
                   {9, {{"192.0.2.7", t0 + seconds(27)}}}};
    EXPECT_TRUE(links.Add(r, 0, peers, host, t0 + seconds(30), m).empty()); // the first peers: no change
    EXPECT_EQ(m.links[0].peers, 2u);
    EXPECT_EQ(m.links[1].peers, 1u);

    // eth0 hears nobody from then on: the peers stay counted for the window, then it reports once.
    EXPECT_TRUE(links.Add(r, 0, {}, host, t0 + seconds(90), m).empty());
    EXPECT_TRUE(m.links[0].censusFull);
    EXPECT_EQ(m.links[0].peers, 2u);
    std::vector<cli::CensusChange> changes = links.Add(r, 0, {}, host, t0 + seconds(120), m);
    ASSERT_EQ(changes.size(), 2u); // both links stopped hearing
    EXPECT_EQ(changes[0].link, "eth0");
    EXPECT_EQ(changes[0].network, "198.51.100.0/24");
    EXPECT_FALSE(changes[0].hearing);
    EXPECT_EQ(changes[0].windowSeconds, 90);
    EXPECT_TRUE(links.Add(r, 0, {}, host, t0 + seconds(150), m).empty()); // said once

    changes = links.Add(r, 0, {{2, {{"198.51.100.3", t0 + seconds(170)}}}}, host, t0 + seconds(180), m);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].link, "eth0");
    EXPECT_TRUE(changes[0].hearing);
    EXPECT_EQ(changes[0].peers, 1u);
    EXPECT_EQ(m.links[0].checks[0], 6u);
}

TEST(WatchLinks, ALinkThatLostItsAddressKeepsTheNetworkItHad)
{
    cli::WatchLinks links(seconds(90));
    cli::WatchMetrics m;
    CheckReport r = RouteCheck(CheckStatus::Plug);
    r.links.resize(1);
    r.links[0].name = "eth0";
    r.links[0].network = "198.51.100.0/24";
    r.links[0].status = CheckStatus::Plug;
    links.Add(r, 0, {}, TwoLinks(), t0, m);
    r.links[0].network = "";
    r.links[0].status = CheckStatus::NotSent;
    links.Add(r, 0, {}, TwoLinks(false), t0 + seconds(30), m);
    EXPECT_EQ(m.links[0].network, "198.51.100.0/24");
    EXPECT_EQ(m.links[0].lastStatus, CheckStatus::NotSent);
}

} // namespace
