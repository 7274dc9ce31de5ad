// Which links -A and -I choose, check after check, on a hypervisor or container host: bridges
// with and without live ports, links that go (virtual at once, physical after the hold), names
// given with -I, renames; and why a chosen link is not sent.
#include "LinkChoice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using cli::LinkChoice;
using namespace std::chrono_literals;
using Clock = LinkChoice::Clock;

udp::NetInterface Nic(const char* name, uint32_t index, unsigned prefix = 24)
{
    udp::NetInterface i;
    i.name = name;
    i.index = index;
    i.up = i.running = i.broadcast = true;
    // The cast keeps eight bits, so an index above 255 would repeat the address of a lower one;
    // give each interface of a listing its own index below that.
    i.addresses = {{{192, 0, 2, static_cast<uint8_t>(index)}, prefix}};
    i.mtu = 1500;
    return i;
}

// Differs from Nic() in the virtual flag alone, so where a scenario treats the two differently
// once they vanish, that flag is the cause.
udp::NetInterface Virtual(const char* name, uint32_t index)
{
    udp::NetInterface i = Nic(name, index);
    i.virtualLink = true;
    return i;
}

// The two port flags are independent of the running flag, which stays true from Nic() whatever
// they say. A scenario about a bridge without carrier must therefore clear running itself, as the
// br0 cases do through With().
udp::NetInterface Bridge(const char* name, uint32_t index, bool physicalPort, bool livePort)
{
    udp::NetInterface i = Virtual(name, index);
    i.bridge = true;
    i.bridgeHasPhysicalPort = physicalPort;
    i.bridgeHasLivePort = livePort;
    return i;
}

// Takes the interface by value and hands the copy to the callable by reference, so shared
// constants such as kEth0 stay as they were for the other cases. Returning the copy lets a changed
// interface be written in place inside a table.
template <class F>
udp::NetInterface With(udp::NetInterface i, F change)
{
    change(i);
    return i;
}

// What a check reports of the links chosen: "eth0", or "eth0 gone".
std::vector<std::string> Names(const std::vector<cli::ChosenLink>& links)
{
    // The order of the links is kept, so the comparisons in the tests check the order of the
    // choice as well as its members.
    std::vector<std::string> names;
    for (const cli::ChosenLink& l : links)
        names.push_back(l.exists ? l.name : l.name + " gone");
    return names;
}

// One check of a scenario: the time since the watch started, the interfaces listed then, and
// the links that must be chosen.
struct Step {
    // Counted from the start of the scenario, not from the step before: 2s + 599s is the check at
    // 601 s.
    std::chrono::seconds at;
    std::vector<udp::NetInterface> interfaces;
    std::vector<std::string> chosen;
};

// The steps of a scenario share one LinkChoice, so each expectation depends on the steps before
// it, and moving or removing one can change what later ones must give. The name becomes part of
// the test's name, so it must be unique in its table and made of letters, digits and underscores.
struct Scenario {
    const char* name;
    std::vector<std::string> named; // -I
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Scenario; without it a failure would print the parameter as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

// Must stay above the tables, which copy it while they are initialized: within one source file
// such constants are initialized in the order they are written.
const udp::NetInterface kEth0 = Nic("eth0", 2);
const udp::NetInterface kVeth = Virtual("veth7", 7);

// Links given with -I come first, in the order given, then the others in listing order, with a
// vanished physical link behind those that exist. The hold is 600 s from the first check that
// misses the link: eth0, missed at 2 s, is still reported at 601 s and has left at 602 s. Seen
// again at 500 s and missed from 502 s, it is still there at 1000 s and leaves at 1102 s, which is
// 502 + 600.
const std::vector<Scenario> kScenarios = {
    {"BridgeWithoutAnAddressIsLeftOut", {}, {{0s, {kEth0, With(Bridge("br9", 9, false, true), [](auto& i) { i.addresses.clear(); })}, {"eth0"}}}},
    {"BridgeWhoseVethPortsAreDownIsLeftOut", {}, {{0s, {kEth0, Bridge("br9", 9, false, false)}, {"eth0"}}}},
    {"BridgeWithALiveVethPortIsChecked", {}, {{0s, {kEth0, Bridge("br9", 9, false, true)}, {"eth0", "br9"}}}},
    {"BridgeWithAPhysicalPortWithoutCarrierIsChecked",
     {},
     {{0s, {kEth0, With(Bridge("br0", 9, true, false), [](auto& i) { i.running = false; })}, {"eth0", "br0"}}}},
    {"BridgeLeavesWhenItsLastLivePortGoesAndComesBackWithIt",
     {},
     {{0s, {kEth0, Bridge("br9", 9, false, true)}, {"eth0", "br9"}},
      {2s, {kEth0, Bridge("br9", 9, false, false)}, {"eth0"}},
      {4s, {kEth0, Bridge("br9", 9, false, true)}, {"eth0", "br9"}}}},
    {"BridgeLeavesWhenItLosesItsAddress",
     {},
     {{0s, {kEth0, Bridge("br9", 9, false, true)}, {"eth0", "br9"}},
      {2s, {kEth0, With(Bridge("br9", 9, false, true), [](auto& i) { i.addresses.clear(); })}, {"eth0"}}}},
    {"LinkThatLostItsAddressWithItsCableStays",
     {},
     {{0s, {kEth0}, {"eth0"}},
      {2s, {With(kEth0, [](auto& i) { i.running = false, i.addresses.clear(); })}, {"eth0"}}}},
    {"LinkWithoutAnAddressAtStartIsLeftOut", {}, {{0s, {kEth0, With(kVeth, [](auto& i) { i.addresses.clear(); })}, {"eth0"}}}},
    {"Slash32AndSlash31AreLeftOut", {}, {{0s, {kEth0, Nic("eth1", 3, 32), Nic("eth2", 4, 31)}, {"eth0"}}}},
    {"Slash32BesideABroadcastAddressIsChecked",
     {},
     {{0s, {With(kEth0, [](auto& i) { i.addresses.insert(i.addresses.begin(), {{10, 0, 0, 1}, 32}); })}, {"eth0"}}}},
    {"LoopbackAndPointToPointAreLeftOut",
     {},
     {{0s, {With(Nic("lo", 1, 8), [](auto& i) { i.loopback = true, i.broadcast = false; }), kEth0,
            With(Nic("ppp0", 5), [](auto& i) { i.pointToPoint = true; })},
       {"eth0"}}}},
    {"VirtualGoneLeavesAtOnce", {}, {{0s, {kEth0, kVeth}, {"eth0", "veth7"}}, {2s, {kEth0}, {"eth0"}}}},
    {"PhysicalGoneIsReportedForTheHoldThenLeaves",
     {},
     {{0s, {kEth0, kVeth}, {"eth0", "veth7"}},
      {2s, {kVeth}, {"veth7", "eth0 gone"}},
      {2s + 599s, {kVeth}, {"veth7", "eth0 gone"}},
      {2s + 600s, {kVeth}, {"veth7"}},
      {700s, {kVeth}, {"veth7"}}}},
    {"PhysicalBackWithinTheHoldIsCheckedAndItsHoldStartsAfresh",
     {},
     {{0s, {kEth0}, {"eth0"}},
      {2s, {}, {"eth0 gone"}},
      {500s, {kEth0}, {"eth0"}},
      {502s, {}, {"eth0 gone"}},
      {1000s, {}, {"eth0 gone"}},
      {1102s, {}, {}}}},
    {"NamedAndGoneStaysForTheWholeWatch",
     {"veth7", "eth0"},
     {{0s, {kEth0, kVeth}, {"veth7", "eth0"}}, {2s, {}, {"veth7 gone", "eth0 gone"}}, {86400s, {}, {"veth7 gone", "eth0 gone"}}}},
    {"NamedLinksAreCheckedWhateverAllWouldSay",
     {"br9"},
     {{0s, {kEth0, With(Bridge("br9", 9, false, false), [](auto& i) { i.addresses.clear(); })}, {"br9", "eth0"}}}},
    {"RenamedVirtualLinkLeavesUnderItsOldNameAtOnce",
     {},
     {{0s, {kEth0, kVeth}, {"eth0", "veth7"}}, {2s, {kEth0, With(kVeth, [](auto& i) { i.name = "vnet0"; })}, {"eth0", "vnet0"}}}},
    {"RenamedPhysicalLinkLeavesUnderItsOldNameAfterTheHold",
     {},
     {{0s, {kEth0}, {"eth0"}},
      {2s, {With(kEth0, [](auto& i) { i.name = "lan0"; })}, {"lan0", "eth0 gone"}},
      {602s, {With(kEth0, [](auto& i) { i.name = "lan0"; })}, {"lan0"}}}},
};

// Kept apart from PatternChoices because GoogleTest runs the parameters of a fixture through its
// every TEST_P, and the two tables need LinkChoice built with different flags.
class LinkChoices : public ::testing::TestWithParam<Scenario> {};

TEST_P(LinkChoices, ChooseTheLinksWorthACheck)
{
    const Scenario& s = GetParam();
    // True stands for -A. The object is made once, outside the loop, because holds and vanished
    // links exist only in what it remembers from earlier checks.
    LinkChoice choice(s.named, true);
    // Time reaches the choice only as an argument, so any fixed point will do, and a step at 86400
    // s costs no waiting.
    const Clock::time_point start{};
    for (const Step& step : s.steps)
        EXPECT_EQ(Names(choice.Choose(step.interfaces, start + step.at)), step.chosen) << "at " << step.at.count() << " s";
}

INSTANTIATE_TEST_SUITE_P(Table, LinkChoices, ::testing::ValuesIn(kScenarios),
                         [](const auto& p) { return std::string(p.param.name); });

// -I with patterns and without -A: a pattern chooses as -A does among the links it matches.
const udp::NetInterface kEnp = Nic("enp3s0", 3);
// In the first row en* takes enp3s0 but neither eno1, which has no address, nor ens5 with its /32,
// and eth0 does not match. Matched links follow the listing, not the order of the patterns: veth*
// is given before en*, yet enp3s0 precedes veth7. A full name goes ahead of matches even when its
// pattern was given first, so {"e*", "eth0"} yields eth0, then enp3s0. A vanished match follows
// the rules of -A: veth7 leaves at once at 4 s, enp3s0 at 604 s.
const std::vector<Scenario> kPatternScenarios = {
    {"PatternChoosesWhatAllWouldAmongTheLinksItMatches",
     {"en*"},
     {{0s, {kEth0, kEnp, With(Nic("eno1", 4), [](auto& i) { i.addresses.clear(); }), Nic("ens5", 5, 32)}, {"enp3s0"}}}},
    {"PatternLinkComesAndGoesAsWithAll",
     {"veth*", "en*"},
     {{0s, {kEth0}, {}},
      {2s, {kEth0, kEnp, kVeth}, {"enp3s0", "veth7"}},
      {4s, {kEth0}, {"enp3s0 gone"}},
      {4s + 600s, {kEth0}, {}}}},
    {"NameTheHostLacksStaysReportedAndIsCheckedOnceItAppears",
     {"eth9", "eth0"},
     {{0s, {kEth0}, {"eth9 gone", "eth0"}}, {2s, {kEth0, Nic("eth9", 9)}, {"eth9", "eth0"}}, {4s, {kEth0}, {"eth9 gone", "eth0"}}}},
    {"NamedAndMatchedIsChosenOnce", {"e*", "eth0"}, {{0s, {kEth0, kEnp}, {"eth0", "enp3s0"}}}},
    {"NamedIsCheckedWhateverThePatternWouldSay",
     {"e*", "eno1"},
     {{0s, {kEth0, With(Nic("eno1", 4), [](auto& i) { i.addresses.clear(); })}, {"eno1", "eth0"}}}},
};

class PatternChoices : public ::testing::TestWithParam<Scenario> {};

TEST_P(PatternChoices, ChooseTheLinksNamedAndMatched)
{
    const Scenario& s = GetParam();
    // False stands for a run without -A, so a link is chosen only if a name or a pattern covers
    // it.
    LinkChoice choice(s.named, false);
    const Clock::time_point start{};
    for (const Step& step : s.steps)
        EXPECT_EQ(Names(choice.Choose(step.interfaces, start + step.at)), step.chosen) << "at " << step.at.count() << " s";
}

INSTANTIATE_TEST_SUITE_P(Table, PatternChoices, ::testing::ValuesIn(kPatternScenarios),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(LinkChoice, AnAbsentNameSaysWhetherThisHostEverHadIt)
{
    LinkChoice choice({"eth0", "eth9"}, false);
    const Clock::time_point start{};
    std::vector<cli::ChosenLink> links = choice.Choose({kEth0}, start);
    // Fatal on a mismatch, because the lines below index the vector.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1].absent, "no interface has this name on this host");
    // An empty listing drops neither entry, since links given by full name stay for the whole
    // watch.
    links = choice.Choose({}, start + 2s);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].absent, "") << "eth0 was here: it is gone";
}

// The third argument of Choose() carries the index of the interface the route takes, or 0 and a
// reason when there is none. The steps move the route from enp3s0 to eth0 and then take it away.
TEST(LinkChoice, TheRoutesLinkIsTheInterfaceTheRouteTakesNowAndKeepsItsNameWithoutARoute)
{
    LinkChoice choice({cli::kRouteLinkName, "eth0"}, false);
    EXPECT_TRUE(choice.ChoosesRoute());
    EXPECT_FALSE(LinkChoice({"eth0", "en*"}, true).ChoosesRoute());
    const Clock::time_point start{};
    // Index 3 is enp3s0, which takes the place of the reserved name at the head of the list.
    EXPECT_EQ(Names(choice.Choose({kEth0, kEnp}, start, {3, ""})), (std::vector<std::string>{"enp3s0", "eth0"}));
    EXPECT_EQ(Names(choice.Choose({kEth0, kEnp}, start + 2s, {2, ""})), (std::vector<std::string>{"eth0"}))
        << "the route moved to a link named too: checked once";
    // The route last took eth0, but eth0 is also named and has its own entry, so the missing route
    // is reported under the reserved name, with the reason passed in as its absent text.
    const std::vector<cli::ChosenLink> none = choice.Choose({kEth0, kEnp}, start + 4s, {0, "no route for 255.255.255.255"});
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(Names(none), (std::vector<std::string>{"@route gone", "eth0"}))
        << "the link it took last is checked on its own";
    EXPECT_EQ(none[0].absent, "no route for 255.255.255.255");
    LinkChoice routeAlone({cli::kRouteLinkName}, false);
    // The result is not needed: the call only makes the choice remember eth0 as the route's last
    // link. The next check lists eth0 still, yet reports it gone, because the entry follows the
    // route and not the interface.
    routeAlone.Choose({kEth0}, start, {2, ""});
    EXPECT_EQ(Names(routeAlone.Choose({kEth0}, start + 2s, {0, "no route"})), (std::vector<std::string>{"eth0 gone"}))
        << "reported under the link it took last, so that its series go on";
    EXPECT_EQ(Names(LinkChoice({cli::kRouteLinkName}, false).Choose({kEth0}, start, {0, "no route"})),
              (std::vector<std::string>{"@route gone"})) << "never had a route: reported under its reserved name";
}

TEST(LinkChoice, AnUnlistedCheckReportsEveryLinkGoneAndForgetsNone)
{
    LinkChoice choice({"eth0"}, true);
    const Clock::time_point start{};
    EXPECT_EQ(Names(choice.Choose({kEth0, kVeth}, start)), (std::vector<std::string>{"eth0", "veth7"}));
    // Unlike Choose() with an empty list, which would drop veth7 at once as a vanished virtual
    // link, this keeps both entries and marks them gone.
    EXPECT_EQ(Names(choice.Unlisted()), (std::vector<std::string>{"eth0 gone", "veth7 gone"}));
    EXPECT_EQ(Names(choice.Choose({kEth0, kVeth}, start + 2s)), (std::vector<std::string>{"eth0", "veth7"}))
        << "a virtual link is not dropped for a listing that failed";
}

// The reason is compared as a whole, so rewording a message in NotSentReason() means changing it
// here too.
struct ReasonCase {
    const char* name;
    udp::NetInterface interface;
    const char* reason;
};

void PrintTo(const ReasonCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotSent : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(NotSent, SaysWhy)
{
    // The reason depends on the interface passed in alone, so these cases need no LinkChoice and
    // no earlier checks.
    EXPECT_EQ(cli::NotSentReason(GetParam().interface), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, NotSent,
    ::testing::Values(ReasonCase{"Sendable", kEth0, ""},
                      ReasonCase{"Down", With(kEth0, [](auto& i) { i.up = false; }), "the interface is down"},
                      // A bridge whose physical port lost its cable fails as that cable.
                      ReasonCase{"BridgeCableOut", With(Bridge("br0", 9, true, false), [](auto& i) { i.running = false; }),
                                 "the interface has no carrier (cable out?)"},
                      ReasonCase{"NoAddress", With(kEth0, [](auto& i) { i.addresses.clear(); }),
                                 "the interface has no IPv4 address, so a probe would leave with another one's"},
                      ReasonCase{"Slash32", Nic("eth1", 3, 32), "the interface's address is a /32: no broadcast segment"},
                      ReasonCase{"Slash31", Nic("eth1", 3, 31), "the interface's address is a /31: no broadcast segment"},
                      ReasonCase{"Slash32AndSlash24", With(kEth0, [](auto& i) { i.addresses.insert(i.addresses.begin(), {{10, 0, 0, 1}, 32}); }), ""}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
