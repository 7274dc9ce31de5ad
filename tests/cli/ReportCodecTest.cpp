/*
 * Tests the text form in which a watch's answer travels: EncodeWatchAnswer writes lines from a
 * version line to "end", and DecodeWatchAnswer reads them back or gives a reason for refusing. The
 * helpers build a full report, a census and a refusal, which must survive the trip. The encoded
 * report then serves as raw material: each edit of its text must make the decoder refuse it. The
 * last test holds a report of very large datagrams to kChannelAnswerMax.
 */
#include "channel/ReportCodec.h"

#include "channel/LocalChannel.h"

#include <gtest/gtest.h>

using namespace cli;

namespace {

WallClock::time_point At(int64_t ms)
{
    // The argument counts milliseconds from the clock's epoch.
    return WallClock::time_point(std::chrono::milliseconds(ms));
}

// A report with every field set, texts with the bytes that could break a line format.
WatchAnswer FullReport()
{
    WatchAnswer a;
    a.kind = WatchAnswer::Kind::Report;
    a.ageSeconds = 12.25;
    a.intervalSeconds = 10;
    a.routeLink = "eth0";
    CheckReport& r = a.report;
    r.status = CheckStatus::NotSent;
    r.time = At(1767400000123);
    r.computerName = "host one";
    r.elapsedMs = 1000.125;
    r.echoSeconds = 0.000321;
    // The second line of this text is "end", the very word that closes an answer. Written raw it
    // would finish the answer early, so texts travel as x and hex digits.
    r.error = "no carrier (cable out?)\nend\n";
    r.linkState = LinkState::Unread;
    r.peers = 3;
    r.peersOwnNetwork = 2;
    r.peersOtherNetworks = 1;
    r.censusDatagrams = 7;
    // Six bytes with a NUL, a space, a newline and 0xff, which is not valid UTF-8; the explicit
    // length keeps the part after the NUL.
    r.heard.Add({At(1767400000200), "198.51.100.2", 4000, std::string("a\0b \n\xff", 6), true});
    r.heard.Add({At(1767400000300), "198.51.100.3", 65535, "", false});
    // Makes the total 90 although two datagrams are kept: the count and the kept list are
    // separate, and both must survive.
    r.heard.Counted(90);
    LinkReport l;
    l.name = "eth1";
    l.index = 3;
    l.address = "198.51.100.1";
    l.network = "198.51.100.0/24";
    l.status = CheckStatus::NotSent;
    l.error = "no carrier (cable out?)";
    l.peers = 4;
    l.peersOwnNetwork = 3;
    l.peersOtherNetworks = 1;
    l.censusDatagrams = 2;
    // Two copies of one link, of which the second is then changed. Only that one gets an echo
    // time, so the test can tell a value that was never set from one that was.
    r.links = {l, l};
    r.links[1].name = "eth 2";
    r.links[1].status = CheckStatus::Plug;
    r.links[1].echoSeconds = 0.5;
    r.links[1].error = "";
    return a;
}

WatchAnswer Census()
{
    WatchAnswer a;
    a.kind = WatchAnswer::Kind::Census;
    a.ageSeconds = 3;
    a.intervalSeconds = 30;
    a.windowSeconds = 300;
    // The second link has empty texts and empty lists, which must still read back as a link and
    // not vanish.
    a.links = {{"eth0", "198.51.100.0/24", "198.51.100.1", {"198.51.100.2", "198.51.100.3"}, 2, 1, 1, {"198.51.100.9"}},
               {"", "", "", {}, 0, 0, 0, {}}};
    return a;
}

WatchAnswer Refused()
{
    WatchAnswer a;
    a.refused = "not understood: 'x y'";
    return a;
}

} // namespace

TEST(ReportCodec, EveryKindReadsBackAsItWasWritten)
{
    WatchAnswer bare;
    bare.kind = WatchAnswer::Kind::Report; // along the route, nothing heard, no time: could not start
    for (const WatchAnswer& a : {FullReport(), Census(), Refused(), bare}) {
        const std::string bytes = EncodeWatchAnswer(a);
        std::string why;
        const std::optional<WatchAnswer> back = DecodeWatchAnswer(bytes, why);
        ASSERT_TRUE(back) << why << "\n" << bytes;
        // Encoding again compares all written fields at once. A field that the encoder left out
        // would not show here, which is why the next test looks at fields one by one.
        EXPECT_EQ(EncodeWatchAnswer(*back), bytes);
        EXPECT_EQ(back->kind, a.kind);
    }
}

TEST(ReportCodec, TheFieldsTheFormatsUseSurviveExactly)
{
    std::string why;
    const WatchAnswer a = *DecodeWatchAnswer(EncodeWatchAnswer(FullReport()), why);
    const CheckReport& r = a.report;
    EXPECT_EQ(a.ageSeconds, 12.25);
    EXPECT_EQ(a.routeLink, "eth0");
    EXPECT_EQ(r.status, CheckStatus::NotSent);
    EXPECT_EQ(r.time, At(1767400000123));
    EXPECT_EQ(r.computerName, "host one");
    // Compared exactly, not nearly: the number has to be written with enough digits to give the
    // same double again.
    EXPECT_EQ(r.echoSeconds, 0.000321);
    EXPECT_EQ(r.error, "no carrier (cable out?)\nend\n");
    EXPECT_EQ(r.linkState, LinkState::Unread);
    ASSERT_EQ(r.heard.Kept().size(), 2u);
    EXPECT_EQ(r.heard.Total(), 90u);
    EXPECT_EQ(r.heard.Kept()[0].bytes, std::string("a\0b \n\xff", 6));
    EXPECT_TRUE(r.heard.Kept()[0].echo);
    EXPECT_EQ(r.heard.Kept()[1].port, 65535);
    ASSERT_EQ(r.links.size(), 2u);
    EXPECT_EQ(r.links[0].error, "no carrier (cable out?)");
    EXPECT_EQ(r.links[1].name, "eth 2");
    EXPECT_EQ(r.links[1].echoSeconds, 0.5);
    // An echo time that was never set must come back as absent, not as 0.
    EXPECT_FALSE(r.links[0].echoSeconds);

    const WatchAnswer c = *DecodeWatchAnswer(EncodeWatchAnswer(Census()), why);
    ASSERT_EQ(c.links.size(), 2u);
    EXPECT_EQ(c.links[0].peers, (std::vector<std::string>{"198.51.100.2", "198.51.100.3"}));
    EXPECT_EQ(c.links[0].lost, std::vector<std::string>{"198.51.100.9"});
    EXPECT_EQ(c.windowSeconds, 300);
    EXPECT_EQ(DecodeWatchAnswer(EncodeWatchAnswer(Refused()), why)->refused, "not understood: 'x y'");
}

TEST(ReportCodec, BrokenAnswersAreRefusedWithAReason)
{
    const std::string good = EncodeWatchAnswer(FullReport());
    // Changes the first place where the text occurs. If it does not occur, find gives npos and
    // replace throws std::out_of_range, so a case cannot quietly test the unchanged answer after
    // the format has moved on.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string bytes = good;
        bytes.replace(bytes.find(from), from.size(), to);
        return bytes;
    };
    std::string manyHeard = "plugcheck/1 report\nage_s 1\ninterval_s 10\nstatus plug\nheard_total 100\n";
    // The <= is meant: it writes one line more than kHeardKept.
    for (size_t i = 0; i <= kHeardKept; ++i)
        manyHeard += "heard 1 x31 4000 0 x41\n";
    // Most cases break a single rule in an otherwise good answer. "cut in a line" keeps ten
    // characters from "status", which leaves "status not", and then closes properly, so only the
    // half word is wrong. "name x4" puts one more digit before the hex of the name and makes their
    // number odd. "heard_total 1" contradicts the two datagrams listed.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() - 4)},
        {"cut in a line", good.substr(0, good.find("status") + 10) + "\nend\n"},
        {"another version", replaced("plugcheck/1", "plugcheck/2")},
        {"another kind", replaced("report\n", "reports\n")},
        {"no status", replaced("status not_sent\n", "")},
        {"no age", replaced("age_s 12.25\n", "")},
        {"odd hex", replaced("name x", "name x4")},
        {"hex upper case", replaced("x686f7374", "x686F7374")},
        {"not hex", replaced("name x", "name y")},
        {"a status of no kind", replaced("status not_sent", "status maybe")},
        {"a negative age", replaced("age_s 12.25", "age_s -1")},
        {"an age not finite", replaced("age_s 12.25", "age_s inf")},
        {"a number with more", replaced("age_s 12.25", "age_s 12.25x")},
        {"a port past 65535", replaced(" 65535 ", " 65536 ")},
        {"a flag of 2", replaced("port_taken 0", "port_taken 2")},
        {"a time past the clock's range", replaced("time 1767400000123", "time 176740000017374")},
        {"a time far before 1970", replaced("time 1767400000123", "time -176740000017374")},
        {"too few values", replaced("peers 3 2 1", "peers 3 2")},
        {"too many values", replaced("peers 3 2 1", "peers 3 2 1 0")},
        {"two spaces", replaced("peers 3 2 1", "peers 3  2 1")},
        {"an unknown line", replaced("status", "mood happy\nstatus")},
        {"a blank line", replaced("status", "\nstatus")},
        {"fewer counted than kept", replaced("heard_total 90", "heard_total 1")},
        {"more datagrams than kept", manyHeard + "end\n"},
        {"a census line in a report", replaced("status", "peer x31\nstatus")},
        {"a host before its link", "plugcheck/1 census\nage_s 1\ninterval_s 1\npeer x31\nend\n"},
        {"a refusal with more", "plugcheck/1 refused x41\nage_s 1\nend\n"},
        {"longer than a client reads", good + std::string(kChannelAnswerMax, ' ')},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(DecodeWatchAnswer(c.bytes, why)) << c.what;
        // rfind from position 0 can match only at the start, so this asks whether the reason
        // begins with that prefix; an empty reason fails as well.
        EXPECT_EQ(why.rfind("the watch's answer is broken: ", 0), 0u) << c.what << ": " << why;
    }
}

TEST(ReportCodec, AFloodOfLargeDatagramsStaysWithinWhatAClientReads)
{
    WatchAnswer a;
    a.kind = WatchAnswer::Kind::Report;
    // 65507 bytes is the largest UDP payload over IPv4. In hex each of these takes 131014
    // characters, so the full list outgrows the limit and the encoder has to leave some out.
    for (size_t i = 0; i < kHeardKept; ++i)
        a.report.heard.Add({At(1), "198.51.100.2", 4000, std::string(65507, 'z'), false});
    a.report.heard.Counted(5000);
    const std::string bytes = EncodeWatchAnswer(a);
    EXPECT_LE(bytes.size(), kChannelAnswerMax);
    std::string why;
    const std::optional<WatchAnswer> back = DecodeWatchAnswer(bytes, why);
    ASSERT_TRUE(back) << why;
    // Some datagrams must remain, but not all: an encoder that dropped the whole list would also
    // meet the size limit.
    EXPECT_GT(back->report.heard.Kept().size(), 0u);
    EXPECT_LT(back->report.heard.Kept().size(), kHeardKept);
    EXPECT_EQ(back->report.heard.Total(), 5000u); // every one still counted
}
