// The changes one link's census tells (census/CensusChanges): none before the census is full,
// each state once when it comes and once when it goes, and a bounded number at a time.
#include "census/CensusChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::CensusChange;
using cli::CensusCounts;
using cli::CensusEvent;

struct Told {
    CensusEvent event;
    std::string address;
    bool holds;
    bool operator==(const Told&) const = default;
};

void PrintTo(const Told& t, std::ostream* os)
{
    *os << static_cast<int>(t.event) << " " << t.address << " " << t.holds;
}

std::vector<Told> Tell(cli::CensusChanges& changes, const CensusCounts& c, bool full = true, bool networkKnown = true)
{
    CensusChange base;
    base.link = "eth0";
    std::vector<Told> told;
    for (const CensusChange& change : changes.Add(c, networkKnown, full, base)) {
        EXPECT_EQ(change.link, "eth0");
        EXPECT_EQ(change.peers, c.peers);
        EXPECT_EQ(change.heardBy, c.heardBy);
        EXPECT_EQ(change.lostTotal, c.lostTotal);
        told.push_back({change.event, change.address, change.hearing});
    }
    return told;
}

CensusCounts Counts(size_t own, size_t other, size_t senders = 0, size_t heardBy = 0)
{
    CensusCounts c;
    c.peersOwnNetwork = own;
    c.peersOtherNetworks = other;
    c.peers = own + other;
    c.censusSenders = senders;
    c.censusSendersSettled = senders;
    c.heardBy = heardBy;
    return c;
}

TEST(CensusChanges, NothingIsToldBeforeTheCensusIsFullThenTheStateAsItHolds)
{
    cli::CensusChanges changes;
    CensusCounts c = Counts(0, 2, 2, 0);
    c.strangers = {"198.51.100.7", "198.51.100.8"};
    EXPECT_TRUE(Tell(changes, c, false).empty());
    EXPECT_TRUE(Tell(changes, c, false).empty());
    EXPECT_EQ(Tell(changes, c), (std::vector<Told>{{CensusEvent::WrongSegment, "", true}, {CensusEvent::Unheard, "", true}}));
    EXPECT_TRUE(Tell(changes, c).empty()) << "told once";
    // Back in its segment, hearing its own network and heard by it; one stranger stays among them.
    CensusCounts back = Counts(3, 1, 3, 3);
    back.strangers = {"198.51.100.8"};
    EXPECT_EQ(Tell(changes, back), (std::vector<Told>{{CensusEvent::WrongSegment, "", false},
                                                      {CensusEvent::Stranger, "198.51.100.8", true},
                                                      {CensusEvent::Unheard, "", false}}));
    back.strangers.clear();
    back.peersOtherNetworks = 0;
    EXPECT_EQ(Tell(changes, back), (std::vector<Told>{{CensusEvent::Stranger, "198.51.100.8", false}}));
}

TEST(CensusChanges, NoHostHearsThisOneOnlyOnceACensusSenderHadTheTimeToHearIt)
{
    cli::CensusChanges changes;
    CensusCounts c = Counts(2, 0, 2, 0);
    c.censusSendersSettled = 0; // each census heard so far was sent before it heard this host
    EXPECT_TRUE(Tell(changes, c).empty());
    c.censusSendersSettled = 1;
    EXPECT_EQ(Tell(changes, c), (std::vector<Told>{{CensusEvent::Unheard, "", true}}));
}

TEST(CensusChanges, ALinkThatHearsNobodyTellsNothingMoreAndTakesUpWhereItLeftOff)
{
    cli::CensusChanges changes;
    CensusCounts c = Counts(3, 0, 3, 0);
    c.lost = {"198.51.100.9"};
    c.lostTotal = 1;
    EXPECT_EQ(Tell(changes, c).size(), 2u); // unheard, lost .9
    // Its port dies: every host is lost to it and none hears it. Its Hearing change says so.
    CensusCounts dead = Counts(0, 0);
    dead.lost = {"198.51.100.2", "198.51.100.3", "198.51.100.4", "198.51.100.9"};
    dead.lostTotal = 4;
    EXPECT_TRUE(Tell(changes, dead).empty());
    EXPECT_TRUE(Tell(changes, dead).empty());
    // Back: the three hear it again, .9 is still lost; told once the link has settled.
    CensusCounts back = Counts(3, 0, 3, 3);
    back.lost = {"198.51.100.9"};
    back.lostTotal = 1;
    for (int check = 1; check < cli::CensusChanges::kSettlingChecks; ++check)
        EXPECT_TRUE(Tell(changes, back).empty()) << "check " << check;
    EXPECT_EQ(Tell(changes, back), (std::vector<Told>{{CensusEvent::Unheard, "", false}}));
}

TEST(CensusChanges, ALinkWithoutANetworkIsInNoWrongSegment)
{
    cli::CensusChanges changes;
    EXPECT_TRUE(Tell(changes, Counts(0, 3), true, false).empty());
}

TEST(CensusChanges, LostHostsAreToldEachAsTheyGoAndComeBackAtMostEightAtATime)
{
    cli::CensusChanges changes;
    CensusCounts c = Counts(5, 0);
    for (int i = 1; i <= 10; ++i)
        c.lost.push_back("198.51.100." + std::to_string(i));
    c.lostTotal = c.lost.size();
    std::vector<Told> first = Tell(changes, c);
    ASSERT_EQ(first.size(), cli::CensusChanges::kPerKind);
    EXPECT_EQ(first[0], (Told{CensusEvent::Lost, "198.51.100.1", true}));
    std::vector<Told> rest = Tell(changes, c);
    EXPECT_EQ(rest, (std::vector<Told>{{CensusEvent::Lost, "198.51.100.9", true}, {CensusEvent::Lost, "198.51.100.10", true}}));
    c.lost.erase(c.lost.begin()); // .1 is heard again
    c.lostTotal = c.lost.size();
    EXPECT_EQ(Tell(changes, c), (std::vector<Told>{{CensusEvent::Lost, "198.51.100.1", false}}));
    EXPECT_TRUE(Tell(changes, c).empty());
}

} // namespace

// A port that comes back hears its peers one after the other: those not heard yet are not told
// lost until the link has heard hosts for a window of its own checks.
TEST(CensusChanges, AfterHearingNobodyTheHostsNotHeardYetAreNotLostUntilTheLinkSettles)
{
    cli::CensusChanges changes;
    CensusCounts healthy = Counts(2, 0, 2, 2);
    EXPECT_TRUE(Tell(changes, healthy).empty());
    EXPECT_TRUE(Tell(changes, Counts(0, 0)).empty()) << "a dead port is its Hearing change alone";
    CensusCounts partly = Counts(1, 0, 1, 1);
    partly.lost = {"198.51.100.2"};
    partly.lostTotal = 1;
    for (int check = 1; check < cli::CensusChanges::kSettlingChecks; ++check)
        EXPECT_TRUE(Tell(changes, partly).empty()) << "check " << check << " after the port came back";
    EXPECT_EQ(Tell(changes, partly), (std::vector<Told>{{CensusEvent::Lost, "198.51.100.2", true}}))
        << "still not heard once the link settled: lost";
    EXPECT_TRUE(Tell(changes, Counts(0, 0)).empty());
    EXPECT_TRUE(Tell(changes, healthy).empty()) << "heard again before it settled: nothing to tell yet";
    EXPECT_TRUE(Tell(changes, healthy).empty());
    EXPECT_EQ(Tell(changes, healthy), (std::vector<Told>{{CensusEvent::Lost, "198.51.100.2", false}}));
}
