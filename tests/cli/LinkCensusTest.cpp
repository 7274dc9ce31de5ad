// One link's census (census/LinkCensus): how long each peer is kept, the bound and what it keeps,
// the split by network, who hears this host, leaving and lost hosts. A fake clock: time points
// made from seconds.
#include "census/LinkCensus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::CensusCounts;
using cli::CensusMessage;
using cli::Ipv4Network;
using cli::LinkCensus;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

const Clock::time_point t0 = Clock::time_point(seconds(100000));

Clock::time_point At(double s)
{
    return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

uint32_t A(const char* text)
{
    return *cli::AddressNumber(text);
}

// A watch at 2 s: a window of 6 s; a floor of 30 s, a memory of an hour.
cli::CensusSettings Settings(double floor = 30, double memory = 3600)
{
    return {seconds(6), std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(floor)),
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(memory))};
}

CensusMessage Census(uint32_t intervalMs, std::vector<std::string> heard = {}, uint32_t id = 1, uint8_t piece = 0,
                     uint8_t pieces = 1)
{
    CensusMessage m;
    m.intervalMs = intervalMs;
    m.censusId = id;
    m.piece = piece;
    m.pieces = pieces;
    m.heard = std::move(heard);
    return m;
}

const std::optional<Ipv4Network> kNet = Ipv4Network::Parse("198.51.100.0/24");

TEST(LinkCensus, APeerThatChecksLessOftenIsNeverDroppedBetweenItsProbes)
{
    LinkCensus census(Settings(30));
    // Every 20 s: one peer with its census (interval 20 s), one without (kept for the floor, 30 s).
    for (int s = 0; s <= 200; s += 2) {
        if (s % 20 == 0) {
            census.HeardCensus(A("198.51.100.2"), Census(20000), false, At(s));
            census.Heard(A("198.51.100.3"), At(s));
        }
        // A peer at 300 s beside this watch, heard once: kept for three of its intervals.
        if (s == 0)
            census.HeardCensus(A("198.51.100.4"), Census(300000), false, At(s));
        EXPECT_EQ(census.Count(kNet, At(s)).peers, 3u) << "at " << s << " s";
    }
    const CensusCounts c = census.Count(kNet, At(200));
    EXPECT_EQ(c.censusSenders, 2u);
    EXPECT_EQ(c.lostTotal, 0u);
}

TEST(LinkCensus, APeerIsKeptForItsOwnKeepTimeAndNoLonger)
{
    LinkCensus census(Settings(30));
    census.HeardCensus(A("198.51.100.2"), Census(20000), false, At(0)); // 3 x 20 s
    census.Heard(A("198.51.100.3"), At(0));                             // the floor, 30 s
    census.HeardCensus(A("198.51.100.4"), Census(2000), false, At(0));  // the window, 6 s
    EXPECT_EQ(census.Count(kNet, At(6)).peers, 3u);
    EXPECT_EQ(census.Count(kNet, At(7)).peers, 2u);
    EXPECT_EQ(census.Count(kNet, At(30)).peers, 2u);
    EXPECT_EQ(census.Count(kNet, At(31)).peers, 1u);
    EXPECT_EQ(census.Count(kNet, At(60)).peers, 1u);
    EXPECT_EQ(census.Count(kNet, At(61)).peers, 0u);
}

TEST(LinkCensus, UnderAFloodOfForgedSendersKeepsTheMostRecentAndSaysItOverflows)
{
    LinkCensus census(Settings());
    const uint32_t real = A("198.51.100.2");
    // 1,200 forged senders and one real peer, every 2 s; the census counted after each round.
    for (int round = 0; round < 10; ++round) {
        for (uint32_t i = 0; i < 1200; ++i)
            census.Heard(A("10.0.0.0") + i, At(round * 2 + i * 0.001));
        census.HeardCensus(real, Census(2000), false, At(round * 2 + 1.5));
        const CensusCounts c = census.Count(kNet, At(round * 2 + 1.9));
        EXPECT_EQ(c.peers, LinkCensus::kKept) << "round " << round;
        EXPECT_TRUE(c.overflow);
        EXPECT_EQ(c.peersOwnNetwork, 1u) << "the real peer, heard last, is kept";
    }
    EXPECT_GT(census.Evicted(), 0u);
    // The flood stops and the real peer goes on: once the forged senders are past the floor the
    // census holds it alone, and a window after the last eviction the link no longer overflows.
    for (int s = 20; s <= 50; s += 2)
        census.HeardCensus(real, Census(2000), false, At(s));
    const CensusCounts after = census.Count(kNet, At(50));
    EXPECT_FALSE(after.overflow);
    EXPECT_EQ(after.peers, 1u);
}

TEST(LinkCensus, SplitsByNetworkAndNamesTheFirstStrangersInAddressOrder)
{
    LinkCensus census(Settings());
    census.Heard(A("198.51.100.2"), At(0));
    census.Heard(A("198.51.100.3"), At(0));
    for (uint32_t i = 0; i < 70; ++i)
        census.Heard(A("203.0.113.0") + 70 - i, At(0)); // heard from the highest down
    census.Heard(A("10.0.0.10"), At(0));
    census.Heard(A("10.0.0.9"), At(0));
    const CensusCounts c = census.Count(kNet, At(1));
    EXPECT_EQ(c.peers, 74u);
    EXPECT_EQ(c.peersOwnNetwork, 2u);
    EXPECT_EQ(c.peersOtherNetworks, 72u);
    ASSERT_EQ(c.strangers.size(), LinkCensus::kListed);
    EXPECT_EQ(c.strangers[0], "10.0.0.9") << "by address, not by text";
    EXPECT_EQ(c.strangers[1], "10.0.0.10");
    EXPECT_EQ(c.strangers[2], "203.0.113.1");
    EXPECT_EQ(c.strangers.back(), "203.0.113.62");
    // Without a network every peer is of another one.
    EXPECT_EQ(census.Count(std::nullopt, At(1)).peersOtherNetworks, 74u);
}

TEST(LinkCensus, IsHeardByTheCensusSendersWhoseCensusListsItInAnyPiece)
{
    LinkCensus census(Settings());
    const uint32_t b = A("198.51.100.2"), c = A("198.51.100.3");
    // b's census in two pieces; this host is in the second. c's lists it in its only piece.
    census.HeardCensus(b, Census(2000, {"198.51.100.3"}, 7, 0, 2), false, At(0));
    EXPECT_EQ(census.Count(kNet, At(0.1)).heardBy, 0u);
    census.HeardCensus(b, Census(2000, {"198.51.100.1"}, 7, 1, 2), true, At(0.2));
    census.HeardCensus(c, Census(2000, {"198.51.100.1"}), true, At(0.3));
    CensusCounts now = census.Count(kNet, At(1));
    EXPECT_EQ(now.heardBy, 2u);
    EXPECT_EQ(now.censusSenders, 2u);
    EXPECT_EQ(now.censusSendersSettled, 0u) << "one census each so far";
    // b's next census comes whole and without this host: b no longer hears it, at once.
    census.HeardCensus(b, Census(2000, {"198.51.100.3"}, 8, 0, 2), false, At(2));
    EXPECT_EQ(census.Count(kNet, At(2.1)).heardBy, 2u) << "half a census says nothing yet";
    census.HeardCensus(b, Census(2000, {}, 8, 1, 2), false, At(2.2));
    now = census.Count(kNet, At(2.3));
    EXPECT_EQ(now.heardBy, 1u);
    EXPECT_EQ(now.censusSendersSettled, 1u) << "b's second census";
    // c's next census loses a piece: its last listing holds for its keep time, then goes.
    census.HeardCensus(c, Census(2000, {}, 9, 0, 2), false, At(2));
    EXPECT_EQ(census.Count(kNet, At(6)).heardBy, 1u);
    EXPECT_EQ(census.Count(kNet, At(6.5)).heardBy, 0u);
}

TEST(LinkCensus, ALeavingCensusForgetsItsSenderEverywhereAndWhatItSentBefore)
{
    LinkCensus census(Settings());
    const uint32_t b = A("198.51.100.2");
    census.HeardCensus(b, Census(2000, {"198.51.100.1"}), true, At(0));
    census.Heard(b, At(1));
    ASSERT_EQ(census.Count(kNet, At(1)).heardBy, 1u);
    CensusMessage leaving = Census(2000);
    leaving.leaving = true;
    census.HeardCensus(b, leaving, false, At(2));
    census.Heard(b, At(1.5)); // its probe, handed over late by the runner's batch
    const CensusCounts gone = census.Count(kNet, At(2.5));
    EXPECT_EQ(gone.peers, 0u);
    EXPECT_EQ(gone.heardBy, 0u);
    EXPECT_EQ(gone.censusSenders, 0u);
    EXPECT_EQ(census.Count(kNet, At(100)).lostTotal, 0u) << "it said it leaves: not lost";
    // It starts again.
    census.Heard(b, At(101));
    EXPECT_EQ(census.Count(kNet, At(101)).peers, 1u);
}

TEST(LinkCensus, ACensusSenderGoneSilentIsLostAfterItsKeepTimeAndBackWhenHeard)
{
    LinkCensus census(Settings(30, 3600));
    const uint32_t b = A("198.51.100.9"), c = A("198.51.100.2");
    census.HeardCensus(b, Census(4000), false, At(0)); // kept 12 s
    census.Heard(c, At(0));                             // sends no census: never lost
    EXPECT_EQ(census.Count(kNet, At(12)).lostTotal, 0u);
    census.Heard(c, At(13)); // the link still hears others
    CensusCounts lost = census.Count(kNet, At(13));
    EXPECT_EQ(lost.lostTotal, 1u);
    EXPECT_EQ(lost.lost, std::vector<std::string>{"198.51.100.9"});
    EXPECT_EQ(lost.peers, 1u);
    EXPECT_EQ(census.Count(kNet, At(40)).lostTotal, 1u) << "c, without a census, was only forgotten";
    census.Heard(b, At(50)); // its probe is enough
    EXPECT_EQ(census.Count(kNet, At(50)).lostTotal, 0u);
    // The memory ends an hour after it was last heard.
    EXPECT_EQ(census.Count(kNet, At(3650)).lostTotal, 1u);
    EXPECT_EQ(census.Count(kNet, At(3651)).lostTotal, 0u);
}

// A port that dies: its peers expire one after the other, each at its own keep time from its
// last datagram. While one is still kept, none of those that went before is lost: the link never
// heard anyone after they went silent. Once the link hears nobody, it has lost them all.
TEST(LinkCensus, APortThatDiesLosesNoHostWhileItsPeersExpireOneByOne)
{
    LinkCensus census(Settings(30, 3600));
    const uint32_t a = A("198.51.100.1"), b = A("198.51.100.2"), slow = A("198.51.100.3");
    for (double s = 0; s <= 10; s += 2) { // every 2 s, b 1.9 s after a; slow every 20 s
        census.HeardCensus(a, Census(2000), true, At(s));
        census.HeardCensus(b, Census(2000), true, At(s + 1.9));
    }
    census.HeardCensus(slow, Census(20000), true, At(0)); // the port dies at 12
    for (double s = 16.5; s < 60; s += 1) {
        const CensusCounts c = census.Count(kNet, At(s));
        ASSERT_GE(c.peers, 1u) << s;
        EXPECT_EQ(c.lostTotal, 0u) << "at " << s << " with " << c.peers << " kept";
    }
    const CensusCounts none = census.Count(kNet, At(61));
    EXPECT_EQ(none.peers, 0u);
    EXPECT_EQ(none.lost, (std::vector<std::string>{"198.51.100.1", "198.51.100.2", "198.51.100.3"}));
    // The port comes back and a's probe is heard first: b and the slow host are overdue, lost
    // until heard; a is kept for 3 of its own intervals, as before, not for the floor.
    census.Heard(a, At(62));
    EXPECT_EQ(census.Count(kNet, At(62)).lost, (std::vector<std::string>{"198.51.100.2", "198.51.100.3"}));
    EXPECT_EQ(census.Count(kNet, At(68)).peers, 1u);
    EXPECT_EQ(census.Count(kNet, At(68.5)).peers, 0u);
}

// A host of another network heard for a while (this link in the wrong VLAN, or that host) is
// forgotten once it goes silent, not lost for the whole memory.
TEST(LinkCensus, ACensusSenderOfAnotherNetworkGoneSilentIsForgottenNotLost)
{
    LinkCensus census(Settings(30, 3600));
    const uint32_t own = A("198.51.100.9"), stranger = A("203.0.113.7");
    census.HeardCensus(own, Census(4000), false, At(0));
    census.HeardCensus(stranger, Census(4000), false, At(0));
    const CensusCounts c = census.Count(kNet, At(13));
    EXPECT_EQ(c.lost, std::vector<std::string>{"198.51.100.9"});
    EXPECT_EQ(c.lostTotal, 1u);
    census.HeardCensus(stranger, Census(4000), false, At(20));
    EXPECT_EQ(census.Count(kNet, At(20)).strangers, std::vector<std::string>{"203.0.113.7"}) << "heard again: a stranger";
    EXPECT_EQ(census.Count(kNet, At(40)).lostTotal, 1u);
    EXPECT_EQ(census.Count(std::nullopt, At(40)).lostTotal, 2u) << "without a network nothing is another's";
}

TEST(LinkCensus, StaysBoundedWhateverPeersSend)
{
    LinkCensus census(Settings(30, 86400));
    // 5,000 forged census senders, each listing many hosts, then silence.
    std::vector<std::string> many(100, "198.51.100.1");
    for (uint32_t i = 0; i < 5000; ++i)
        census.HeardCensus(A("10.1.0.0") + i, Census(2000, many, i), true, At(i * 0.001));
    const std::optional<Ipv4Network> theirs = Ipv4Network::Parse("10.1.0.0/16"); // lost, not forgotten, once silent
    CensusCounts c = census.Count(theirs, At(6));
    EXPECT_EQ(c.peers, LinkCensus::kKept);
    EXPECT_EQ(c.heardBy, LinkCensus::kKept);
    c = census.Count(theirs, At(60));
    EXPECT_EQ(c.peers, 0u);
    EXPECT_EQ(c.lostTotal, LinkCensus::kRemembered);
    EXPECT_EQ(c.lost.size(), LinkCensus::kListed);
    EXPECT_EQ(c.lost.front(), "10.1.15.136") << "the 1,024 heard last are remembered";
}

TEST(LinkCensus, IsFullOnceWatchedForAWholeWindow)
{
    LinkCensus census(Settings());
    EXPECT_FALSE(census.Full(At(0)));
    census.Watch(At(0));
    census.Watch(At(3));
    EXPECT_FALSE(census.Full(At(5.9)));
    EXPECT_TRUE(census.Full(At(6)));
}

} // namespace
