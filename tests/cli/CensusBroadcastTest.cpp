// The census datagrams a watch sends (census/CensusBroadcast), read back with the parser: what
// each lists, the pieces at the link's MTU, the leaving census, and the links that cannot carry one.
#include "census/CensusBroadcast.h"

#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::CensusLink;
using cli::CensusMessage;
using cli::CensusParse;

// One datagram as handed to the send callback, with the interface index it was to leave by.
struct Sent {
    std::string bytes;
    uint32_t index;
};

// A broadcast with a 30 s interval whose sends and messages are kept in memory. The callbacks hold
// this fixture's address, so it must not be copied or moved, and the members they use are declared
// before the broadcast so that they outlive it.
struct Fixture {
    std::vector<Sent> sent;
    std::vector<std::string> told;
    bool fail = false;
    cli::CensusBroadcast broadcast{30, [this](const std::string& bytes, uint32_t index) {
                                       // Throws before anything is recorded, so a failed send
                                       // leaves no entry in sent.
                                       if (fail)
                                           throw Exception("Network is unreachable");
                                       sent.push_back({bytes, index});
                                   },
                                   [this](const std::string& line) { told.push_back(line); }};
};

// Parses a datagram back. It uses EXPECT because ASSERT needs a function that returns void; after
// a failed parse the caller goes on with whatever the message then holds.
CensusMessage Read(const std::string& bytes)
{
    CensusMessage m;
    EXPECT_EQ(cli::ParseCensus(bytes.data(), bytes.size(), m), CensusParse::Ok);
    return m;
}

const CensusLink kEth0{"eth0", 2, "198.51.100.1", 24, 1500};

TEST(CensusBroadcast, ListsTheHostsHeardWithThisWatchsIntervalAndANewIdEachTime)
{
    Fixture f;
    EXPECT_TRUE(f.broadcast.Census(kEth0, {"198.51.100.2", "198.51.100.3"}));
    EXPECT_TRUE(f.broadcast.Census(kEth0, {}));
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[0].index, 2u);
    const CensusMessage first = Read(f.sent[0].bytes), second = Read(f.sent[1].bytes);
    EXPECT_EQ(first.heard, (std::vector<std::string>{"198.51.100.2", "198.51.100.3"}));
    // The 30 s given to the broadcast travel as milliseconds.
    EXPECT_EQ(first.intervalMs, 30000u);
    EXPECT_EQ(first.linkAddress, "198.51.100.1");
    EXPECT_EQ(first.prefixLength, 24u);
    EXPECT_FALSE(first.leaving);
    EXPECT_NE(first.censusId, second.censusId);
    EXPECT_TRUE(second.heard.empty());
    EXPECT_GE(f.sent[0].bytes.size(), cli::kCensusMinBytes);
}

TEST(CensusBroadcast, ALongCensusGoesInPiecesThatFitTheLinkUnreadMtuIsEthernets)
{
    Fixture f;
    std::vector<std::string> heard;
    for (int i = 0; i < 1024; ++i)
        heard.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    CensusLink unread = kEth0;
    unread.mtu = 0;
    EXPECT_TRUE(f.broadcast.Census(unread, heard));
    ASSERT_GT(f.sent.size(), 1u);
    size_t listed = 0;
    for (const Sent& s : f.sent) {
        EXPECT_LE(s.bytes.size(), 1472u);
        listed += Read(s.bytes).heard.size();
    }
    // Added up over the pieces, the hosts must come to 1024 again.
    EXPECT_EQ(listed, heard.size());
}

// The limit is tested from both sides: an MTU of 1052 leaves 1024 bytes after the 28 of headers
// and is enough, 1051 is one too few. The second refusal adds no line.
TEST(CensusBroadcast, ALinkTooSmallForACensusSendsNoneAndSaysSoOnce)
{
    Fixture f;
    CensusLink small = kEth0;
    small.mtu = 1051;
    EXPECT_FALSE(f.broadcast.Census(small, {"198.51.100.2"}));
    EXPECT_FALSE(f.broadcast.Census(small, {"198.51.100.2"}));
    EXPECT_TRUE(f.sent.empty());
    ASSERT_EQ(f.told.size(), 1u);
    EXPECT_NE(f.told[0].find("eth0"), std::string::npos) << f.told[0];
    small.mtu = 1052;
    EXPECT_TRUE(f.broadcast.Census(small, {"198.51.100.2"}));
    EXPECT_EQ(f.sent.size(), 1u);
}

// Census() still returns true when the send throws. The line waits for Checked(), which tells
// whether the probe got out: the first failure stays silent, the second is told, the third is not
// told again, and all three are counted.
TEST(CensusBroadcast, AFailedSendIsNoFailureOfTheLinkCountedAndToldOnceWhenTheProbeWentOut)
{
    Fixture f;
    f.fail = true;
    EXPECT_TRUE(f.broadcast.Census(kEth0, {}));
    f.broadcast.Checked("eth0", false); // the cable went between the census and this check: its reason is the check's
    EXPECT_TRUE(f.told.empty());
    EXPECT_TRUE(f.broadcast.Census(kEth0, {}));
    f.broadcast.Checked("eth0", true); // the probe went out, the census did not: worth a line
    EXPECT_TRUE(f.broadcast.Census(kEth0, {}));
    f.broadcast.Checked("eth0", true);
    EXPECT_EQ(f.broadcast.Failures(), 3u);
    ASSERT_EQ(f.told.size(), 1u);
    EXPECT_NE(f.told[0].find("Network is unreachable"), std::string::npos) << f.told[0];
}

TEST(CensusBroadcast, LeavingSaysSoOnEveryLinkItSentOnAndNoOther)
{
    Fixture f;
    const CensusLink eth1{"eth1", 3, "203.0.113.1", 24, 1500};
    // At an MTU of 576 no census goes out here, so this link must get no leaving one either.
    CensusLink small{"eth2", 4, "192.0.2.1", 24, 576};
    f.broadcast.Census(kEth0, {"198.51.100.2"});
    f.broadcast.Census(eth1, {});
    f.broadcast.Census(small, {});
    // Drops the two ordinary censuses, so that what follows sees only what Leave() sends.
    f.sent.clear();
    f.broadcast.Leave();
    ASSERT_EQ(f.sent.size(), 2u);
    for (const Sent& s : f.sent) {
        const CensusMessage m = Read(s.bytes);
        EXPECT_TRUE(m.leaving);
        EXPECT_EQ(m.linkAddress, s.index == 2 ? "198.51.100.1" : "203.0.113.1");
    }
}

} // namespace
