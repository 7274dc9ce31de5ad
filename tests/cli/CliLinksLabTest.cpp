// plugcheck-cli -I and -A inside the lab: host a has eth0 to host b (198.51.100.0/24) and eth1 to
// host c (203.0.113.0/24); each link is checked on its own, in one second, from the one socket.
#include "CliLabSupport.h"
#include "CliTwoLinks.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <map>
#include <string>
#include <vector>

using nlohmann::json;
using namespace clilab;

namespace {

using CliLinks = CliTwoLinks;

// One row of the cable table. `line` is how the output must begin: the whole line with its end for
// a Plug, but just the part before the system's reason for a failure.
struct CableCase {
    const char* out;     // the link whose cable is pulled
    const char* checked; // -I
    int code;
    const char* line;
};

void PrintTo(const CableCase& c, std::ostream* os)
{
    *os << c.checked << " with " << c.out << " out";
}

class CliLinksCable : public CliLinks, public ::testing::WithParamInterface<CableCase> {};

// The four rows pair each cable with each link, so a failure has to follow the link that was named
// and not the state of the host as a whole.
TEST_P(CliLinksCable, OnlyTheLinkWhoseCableIsOutFails)
{
    CableOut(GetParam().out);
    const CliRun r = RunCli(TheLab(), "a", {"-I", GetParam().checked});
    EXPECT_EQ(r.code, GetParam().code) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(GetParam().line, 0), 0u) << r.out;
    // The comparison above looks at the start of the output alone; counting the lines shows that
    // the other link was not reported as well.
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
}

// The generator puts the checked link first: -I eth0 with eth1's cable out becomes "eth0_eth1Out".
// GoogleTest takes letters, digits and underscores in these names, so a case must not bring in
// other characters.
INSTANTIATE_TEST_SUITE_P(
    Table, CliLinksCable,
    ::testing::Values(CableCase{"eth0", "eth0", 2, "eth0: Socket Error or UnPlug: "}, CableCase{"eth0", "eth1", 0, "eth1: Plug\n"},
                      CableCase{"eth1", "eth0", 0, "eth0: Plug\n"}, CableCase{"eth1", "eth1", 2, "eth1: Socket Error or UnPlug: "}),
    [](const auto& test) { return std::string(test.param.checked) + "_" + test.param.out + "Out"; });

TEST_F(CliLinks, AllInterfacesWithOneCableOutExits2AndTheOtherIsPlugInEveryFormat)
{
    CableOut("eth1");
    const CliRun text = RunCli(TheLab(), "a", {"-A"});
    EXPECT_EQ(text.code, 2) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    // An ASSERT, because the lines are indexed right below and a shorter vector would be read past
    // its end.
    ASSERT_EQ(lines.size(), 2u) << text.out << "\nloopback is left out";
    EXPECT_EQ(lines[0], "eth0: Plug");
    EXPECT_EQ(lines[1].rfind("eth1: Socket Error or UnPlug: ", 0), 0u) << lines[1];
    EXPECT_NE(text.err.find("plugcheck-cli: eth1: the probe was not sent: "), std::string::npos) << text.err;

    const CliRun asJson = RunCli(TheLab(), "a", {"-A", "--json"});
    EXPECT_EQ(asJson.code, 2);
    const json j = json::parse(asJson.out);
    // eth0 alone would give "plug" and 0, eth1 gives "not_sent" and 2; the summary takes the
    // latter, and its error names the link it came from.
    EXPECT_EQ(j.at("status"), "not_sent") << "the whole check takes the worst link's status";
    EXPECT_EQ(j.at("exit_code"), 2);
    EXPECT_EQ(j.at("error").get<std::string>().rfind("eth1: ", 0), 0u) << j.at("error");
    ASSERT_EQ(j.at("interfaces").size(), 2u);
    const json& eth0 = j.at("interfaces")[0];
    EXPECT_EQ(eth0.at("name"), "eth0");
    EXPECT_EQ(eth0.at("status"), "plug");
    EXPECT_EQ(eth0.at("address"), "198.51.100.1");
    EXPECT_EQ(eth0.at("network"), "198.51.100.0/24");
    EXPECT_TRUE(eth0.at("echo_ms").is_number());
    EXPECT_TRUE(eth0.at("error").is_null());
    const json& eth1 = j.at("interfaces")[1];
    EXPECT_EQ(eth1.at("status"), "not_sent");
    EXPECT_EQ(eth1.at("network"), "203.0.113.0/24");
    EXPECT_TRUE(eth1.at("echo_ms").is_null());
    EXPECT_TRUE(eth1.at("error").is_string());
    // eth1 has no echo time, so the slowest echo is eth0's; a null link must not turn the whole
    // value into null.
    EXPECT_EQ(j.at("echo_ms"), eth0.at("echo_ms")) << "the slowest echo heard";

    // In this format every link gets an object on a line of its own, with its own exit code: 0 for
    // eth0 and 2 for eth1. Each line has to parse without the other.
    const CliRun ndjson = RunCli(TheLab(), "a", {"-A", "--format", "ndjson"});
    const std::vector<std::string> objects = Lines(ndjson.out);
    ASSERT_EQ(objects.size(), 2u) << ndjson.out;
    EXPECT_EQ(json::parse(objects[0]).at("type"), "check");
    EXPECT_EQ(json::parse(objects[0]).at("name"), "eth0");
    EXPECT_EQ(json::parse(objects[0]).at("exit_code"), 0);
    EXPECT_EQ(json::parse(objects[1]).at("name"), "eth1");
    EXPECT_EQ(json::parse(objects[1]).at("exit_code"), 2);

    const CliRun plugin = RunCli(TheLab(), "a", {"-A", "--format", "nagios"});
    EXPECT_EQ(plugin.code, 2);
    // The failing link comes first although eth1 follows eth0 in the other formats, so the start
    // of the status line already tells what is wrong.
    EXPECT_EQ(plugin.out.rfind("PLUGCHECK CRITICAL - eth1: Socket Error or UnPlug: ", 0), 0u) << plugin.out;
    EXPECT_NE(plugin.out.find("; eth0: Plug, echo after "), std::string::npos) << plugin.out;
    // The label holds a space, which is why Nagios performance data needs the single quotes around
    // it.
    EXPECT_NE(plugin.out.find("'eth0 echo'="), std::string::npos) << plugin.out;
    EXPECT_NE(plugin.out.find("'eth1 peers'=0"), std::string::npos) << plugin.out;
    EXPECT_EQ(Lines(plugin.out).size(), 1u);
}

TEST_F(CliLinks, ALinkWithoutAnAddressIsNotSentAndNeverPlug)
{
    // Takes the address away and leaves the cable in, so the missing address is the one reason for
    // the result.
    TheLab().Ip("a", {"address", "flush", "dev", "eth1"});
    const CliRun named = RunCli(TheLab(), "a", {"-I", "eth1", "--json"});
    EXPECT_EQ(named.code, 2);
    // A copy and not a reference: the parsed document is a temporary that is gone at the end of
    // this statement.
    const json link = json::parse(named.out).at("interfaces").at(0);
    EXPECT_EQ(link.at("status"), "not_sent");
    EXPECT_TRUE(link.at("address").is_null());
    EXPECT_NE(link.at("error").get<std::string>().find("no IPv4 address"), std::string::npos) << link;

    const CliRun all = RunCli(TheLab(), "a", {"-A"});
    EXPECT_EQ(all.code, 0) << all.out << "-A leaves out a link that has no address at start";
    EXPECT_EQ(all.out, "eth0: Plug\n");
}

TEST_F(CliLinks, ANameThisHostLacksIsAnAbsentLinkAndAPatternThatMatchesNothingIsNoLink)
{
    // eth9 does not exist, yet it gets a line of its own and the exit code 2, while eth0 is still
    // checked. A misspelt name therefore shows up as a failure instead of being skipped.
    const CliRun r = RunCli(TheLab(), "a", {"-I", "eth0", "-I", "eth9"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "eth0: Plug\neth9: Socket Error or UnPlug: no interface has this name on this host\n");
    EXPECT_EQ(r.err, "plugcheck-cli: eth9: the probe was not sent: no interface has this name on this host\n");

    const CliRun plugin = RunCli(TheLab(), "a", {"-I", "eth9", "--format", "nagios"});
    EXPECT_EQ(plugin.code, 2);
    EXPECT_EQ(plugin.out.rfind("PLUGCHECK CRITICAL - eth9: Socket Error or UnPlug: no interface has this name", 0), 0u)
        << plugin.out;

    // The shell line passes the arguments as a quoted "$@", so the patterns reach the program
    // unexpanded. With no match there is no link to name, and the line carries no interface
    // prefix.
    const CliRun none = RunCli(TheLab(), "a", {"-I", "wl*", "-I", "en?"});
    EXPECT_EQ(none.code, 2);
    EXPECT_EQ(none.out, "Socket Error or UnPlug: no interface to check: no name matches the patterns of -I\n");
}

TEST_F(CliLinks, APatternChecksTheLinksItMatches)
{
    // The range starts at 1, so it takes in eth1 and leaves out eth0.
    const CliRun r = RunCli(TheLab(), "a", {"-I", "eth[1-9]"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "eth1: Plug\n");
    const CliRun both = RunCli(TheLab(), "a", {"-I", "*", "--format", "nagios"});
    EXPECT_EQ(both.code, 0) << both.out;
    EXPECT_NE(both.out.find("eth0: Plug"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("eth1: Plug"), std::string::npos) << both.out;
    EXPECT_EQ(both.out.find("lo:"), std::string::npos) << both.out << "\na pattern leaves out what -A leaves out";
}

TEST_F(CliLinks, AllInterfacesLeavesOutABridgeWithoutAPortUnlessItIsNamed)
{
    // The bridge gets an address and is set up, so that having no port is what remains to explain
    // why -A passes over it.
    TheLab().Ip("a", {"link", "add", "br0", "type", "bridge"});
    TheLab().Ip("a", {"address", "add", "192.0.2.1/24", "dev", "br0"});
    TheLab().Ip("a", {"link", "set", "br0", "up"});
    const CliRun all = RunCli(TheLab(), "a", {"-A"});
    EXPECT_EQ(all.code, 0) << all.out << all.err;
    EXPECT_EQ(all.out, "eth0: Plug\neth1: Plug\n");

    const CliRun named = RunCli(TheLab(), "a", {"-I", "br0"});
    EXPECT_EQ(Lines(named.out).size(), 1u);
    // Naming br0 has to give a line for it; the verdict behind the prefix is left open on purpose
    // here.
    EXPECT_EQ(named.out.rfind("br0: ", 0), 0u) << named.out;
}

// Host a as a container host: bridge br9 with an address and one veth port, whose peer is the
// guest's link in host g.
void AddGuestBridge(lab::Lab& lab)
{
    // The order matters: host g has to exist before the link to it is made, and both br9 and
    // vport9 before one becomes a port of the other. vport9 gets an empty address because the
    // bridge holds the address for host a's side.
    lab.AddHost("g");
    lab.Ip("a", {"link", "add", "br9", "type", "bridge"});
    lab.Ip("a", {"address", "add", "192.0.2.1/24", "dev", "br9"});
    lab.Ip("a", {"link", "set", "br9", "up"});
    lab.Link("a", "vport9", "", "g", "eth0", "192.0.2.2/24");
    lab.Ip("a", {"link", "set", "vport9", "master", "br9"});
}

// One way for a guest to stop. Lambdas without a capture convert to the plain function pointer, so
// the table can hold them directly; they take all they need from the Lab argument.
struct GuestStop {
    const char* name;
    void (*stop)(lab::Lab&);
};

void PrintTo(const GuestStop& c, std::ostream* os)
{
    *os << c.name;
}

class CliLinksGuest : public CliLinks, public ::testing::WithParamInterface<GuestStop> {};

TEST_P(CliLinksGuest, AllInterfacesChecksABridgeWithARunningGuestAndLeavesItOutOnceTheGuestStops)
{
    AddGuestBridge(TheLab());
    const CliRun running = RunCli(TheLab(), "a", {"-A"});
    EXPECT_EQ(running.code, 0) << running.out << running.err;
    // Seen with the guest running, br9 is an ordinary link that gets a Plug. Without this first
    // run, its absence below could also mean that -A never picks bridges.
    EXPECT_EQ(running.out, "eth0: Plug\neth1: Plug\nbr9: Plug\n");

    GetParam().stop(TheLab());
    const CliRun stopped = RunCli(TheLab(), "a", {"-A"});
    EXPECT_EQ(stopped.code, 0) << stopped.out << stopped.err;
    // Comparing the whole output tells a link that is left out from one reported as failed; the
    // empty standard error below makes sure no reason was written for it either.
    EXPECT_EQ(stopped.out, "eth0: Plug\neth1: Plug\n") << "no line for br9";
    EXPECT_EQ(stopped.err, "");
}

// Three ways to leave br9 without a working port: its port set down in host a, the guest's end set
// down, which takes the carrier from a veth's other end, and the port deleted altogether.
INSTANTIATE_TEST_SUITE_P(
    Stops, CliLinksGuest,
    ::testing::Values(GuestStop{"PortDown", [](lab::Lab& l) { l.Ip("a", {"link", "set", "vport9", "down"}); }},
                      GuestStop{"GuestLinkDown", [](lab::Lab& l) { l.Ip("g", {"link", "set", "eth0", "down"}); }},
                      GuestStop{"PortDeleted", [](lab::Lab& l) { l.Ip("a", {"link", "delete", "vport9"}); }}),
    [](const auto& p) { return std::string(p.param.name); });

// The parameter is the prefix length of eth1's address.
class CliLinksNoSegment : public CliLinks, public ::testing::WithParamInterface<int> {};

TEST_P(CliLinksNoSegment, ALinkWhoseAddressHasNoBroadcastSegmentIsNotSentAndLeftOutByAll)
{
    const std::string prefix = std::to_string(GetParam());
    // The old address has to go first: a new one would be added beside it, and the /24 would still
    // give the link a broadcast segment.
    TheLab().Ip("a", {"address", "flush", "dev", "eth1"});
    TheLab().Ip("a", {"address", "add", std::string(kAOnSecondLink) + "/" + prefix, "dev", "eth1"});
    const std::string why = "the interface's address is a /" + prefix + ": no broadcast segment";
    const CliRun named = RunCli(TheLab(), "a", {"-I", "eth1", "--json"});
    EXPECT_EQ(named.code, 2) << named.out << named.err;
    const json link = json::parse(named.out).at("interfaces").at(0);
    EXPECT_EQ(link.at("status"), "not_sent");
    EXPECT_EQ(link.at("error"), why) << link;
    EXPECT_NE(named.err.find("plugcheck-cli: eth1: the probe was not sent: " + why), std::string::npos) << named.err;

    const CliRun all = RunCli(TheLab(), "a", {"-A"});
    EXPECT_EQ(all.code, 0) << all.out << all.err;
    EXPECT_EQ(all.out, "eth0: Plug\n");
}

// A /32 covers a single address and a /31 just the two ends of a link, so neither leaves an
// address for a broadcast. The tests are named Slash32 and Slash31.
INSTANTIATE_TEST_SUITE_P(Prefixes, CliLinksNoSegment, ::testing::Values(32, 31),
                         [](const auto& p) { return "Slash" + std::to_string(p.param); });

} // namespace

namespace {

// Whether `text` has a line that starts, after its time, with `start`.
bool HasLine(const std::string& text, const std::string& start)
{
    // The text is compared from behind the line's first space. Lines without a space are skipped,
    // since npos + 1 would wrap to 0 and compare from the start. For "T eth1: Plug" and "eth1:
    // Plug" the comparison begins at index 2.
    for (const std::string& line : Lines(text))
        if (line.find(' ') != std::string::npos && line.compare(line.find(' ') + 1, start.size(), start) == 0)
            return true;
    return false;
}

TEST_F(CliLinks, AWatchOfAllLinksKeepsReportingALinkThatLostItsAddressWithItsCable)
{
    ScratchFolder folder;
    const std::string prom = folder / "plugcheck.prom";
    CliProcess a(TheLab(), "a", {"--watch", "2", "-A", "--textfile", prom});
    // eth1 has to be seen as Plug before it is disturbed: -A leaves out a link that has no address
    // at the start, and the watch would then never have known it.
    ASSERT_TRUE(WaitFor([&] { return HasLine(a.OutputSoFar(), "eth1: Plug"); })) << a.OutputSoFar();
    CableOut("eth1");
    TheLab().Ip("a", {"address", "flush", "dev", "eth1"}); // as Windows and systemd-networkd do
    // The address is gone by now as well, but the reason waited for is the carrier, which is what
    // really happened to the link.
    ASSERT_TRUE(WaitFor([&] {
        return HasLine(a.OutputSoFar(), "eth1: Socket Error or UnPlug: the interface has no carrier");
    })) << a.OutputSoFar();
    // Its series keep the network it had, so the alert on them fires instead of resolving.
    const std::string eth0 = "{interface=\"eth0\",network=\"198.51.100.0/24\"";
    // Both strings leave the label set open, so that a "}" or a further status label can be added
    // to them below.
    const std::string eth1 = "{interface=\"eth1\",network=\"203.0.113.0/24\"";
    // Samples() reads the file anew on each turn. A missing file or series gives an empty string,
    // which is not "0", so the wait just goes on.
    ASSERT_TRUE(WaitFor([&] { return Samples(prom)["plugcheck_link_up" + eth1 + "}"] == "0"; })) << a.OutputSoFar();
    // One copy for the checks below, so that they all look at the same state of the file while the
    // watch keeps running.
    std::map<std::string, std::string> s = Samples(prom);
    EXPECT_EQ(s["plugcheck_status" + eth1 + ",status=\"not_sent\"}"], "1");
    EXPECT_EQ(s["plugcheck_link_up" + eth0 + "}"], "1");
    // The count of eth1's good checks from before the fault has to survive it. eth0 needs at least
    // two, one before the cable was pulled and one after.
    EXPECT_GE(std::stoi(s["plugcheck_checks_total" + eth1 + ",status=\"plug\"}"]), 1);
    EXPECT_GE(std::stoi(s["plugcheck_checks_total" + eth0 + ",status=\"plug\"}"]), 2);
    a.Signal(SIGTERM);
    const CliRun r = a.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // The first report and the change each bring a line for both links, which makes four.
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_TRUE(HasLine(r.out, "eth0: Plug")) << r.out;
    EXPECT_TRUE(HasLine(lines.back(), "eth1: Socket Error or UnPlug")) << r.out << "\nthe link stays in the report";
}

// The lines of `text` that carry its last time: the last change a watch reported, whole.
std::vector<std::string> LastChange(const std::string& text)
{
    // Takes the time of the last line, with the space after it, and collects the lines that begin
    // with it, in order and without it. From "T1 eth0: Plug", "T2 eth0: Plug" and "T2 eth1: Plug"
    // it returns "eth0: Plug" and "eth1: Plug".
    const std::vector<std::string> lines = Lines(text);
    std::vector<std::string> last;
    if (lines.empty())
        return last;
    const std::string time = lines.back().substr(0, lines.back().find(' ') + 1);
    for (const std::string& line : lines)
        if (line.rfind(time, 0) == 0)
            last.push_back(line.substr(time.size()));
    return last;
}

TEST_F(CliLinks, AWatchOfAllLinksDropsABridgeAndItsSeriesOnceItsLastPortIsGone)
{
    AddGuestBridge(TheLab());
    ScratchFolder folder;
    const std::string prom = folder / "plugcheck.prom";
    CliProcess a(TheLab(), "a", {"--watch", "2", "-A", "--textfile", prom});
    const std::string br9 = "plugcheck_link_up{interface=\"br9\",network=\"192.0.2.0/24\"}";
    // The bridge must be in the file first, or its absence later would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return Samples(prom)[br9] == "1"; })) << a.OutputSoFar();
    EXPECT_TRUE(HasLine(a.OutputSoFar(), "br9: Plug")) << a.OutputSoFar();

    TheLab().Ip("a", {"link", "delete", "vport9"}); // the container stopped
    // Looks for the label in all series and not just in plugcheck_link_up, so a status or counter
    // left behind for br9 is found too.
    const auto hasBr9 = [&] {
        for (const auto& [series, value] : Samples(prom))
            if (series.find("interface=\"br9\"") != std::string::npos)
                return true;
        return false;
    };
    // A missing file has no br9 in it either; the second condition keeps such a read from passing
    // as a dropped bridge.
    ASSERT_TRUE(WaitFor([&] { return !hasBr9() && !Samples(prom).empty(); })) << a.OutputSoFar();
    EXPECT_EQ(Samples(prom)["plugcheck_link_up{interface=\"eth0\",network=\"198.51.100.0/24\"}"], "1");
    // A later change reports the host's links without it.
    CableOut("eth1");
    ASSERT_TRUE(WaitFor([&] { return HasLine(a.OutputSoFar(), "eth1: Socket Error or UnPlug"); })) << a.OutputSoFar();
    a.Signal(SIGTERM);
    const CliRun r = a.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> last = LastChange(r.out);
    // Two lines and not three: the report made after the bridge had gone lists eth0 and eth1
    // alone.
    ASSERT_EQ(last.size(), 2u) << r.out;
    EXPECT_EQ(last[0], "eth0: Plug");
    EXPECT_EQ(last[1].rfind("eth1: Socket Error or UnPlug", 0), 0u) << last[1];
    EXPECT_FALSE(HasLine(r.out, "br9: Socket Error")) << r.out << "\nbr9 was never reported down";
}

} // namespace

namespace {

// An echo of eth0's probe must arrive on eth0. Host c, on eth1, sends datagrams of the probe's
// length (the probe itself: this host's name) all through the check, to a's eth1 address, to
// a's eth0 address by way of eth1, to the limited broadcast and to its network's broadcast; while
// eth0 is kept from answering, none of them may make eth0 Plug.
struct OtherLinkCase {
    // `code` and `status` are what eth0 must give while silenced: "not_sent" with 2 when the probe
    // cannot leave, "no_echo" with 1 when it leaves and its return is dropped.
    const char* name;
    void (*silence)(lab::Lab&); // keeps eth0 from answering
    int code;
    const char* status;
};

void PrintTo(const OtherLinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliLinksOtherLink : public CliTwoLinks, public ::testing::WithParamInterface<OtherLinkCase> {};

TEST_P(CliLinksOtherLink, AnEchoArrivingOnTheOtherLinkDoesNotCount)
{
    const OtherLinkCase& c = GetParam();
    TheLab().Ip("c", {"route", "add", "default", "via", kAOnSecondLink});
    c.silence(TheLab());
    // Started before the program and kept until the test ends, so the datagrams arrive all through
    // both runs. They have the length of the name, which would be enough to count as an echo if
    // the link were not considered.
    Chatter chatter(TheLab(), "c", {kAOnSecondLink, lab::Lab::Address("a"), "255.255.255.255", "203.0.113.255"},
                    ComputerName());
    const CliRun r = RunCli(TheLab(), "a", {"-I", "eth0", "--json"});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    const json j = json::parse(r.out);
    ASSERT_EQ(j.at("interfaces").size(), 1u) << j;
    EXPECT_EQ(j.at("interfaces")[0].at("name"), "eth0");
    EXPECT_EQ(j.at("interfaces")[0].at("status"), c.status) << j;
    EXPECT_TRUE(j.at("interfaces")[0].at("echo_ms").is_null()) << j;
    size_t fromC = 0;
    for (const json& d : j.at("heard")) {
        EXPECT_FALSE(d.at("echo").get<bool>()) << d;
        if (d.at("address") == kC && d.at("size") == ComputerName().size())
            ++fromC;
    }
    // Guards against an empty success: had nothing from c arrived, eth0 would stay without an echo
    // for the wrong reason. It also means that the program has to listen even when eth0's probe
    // was not sent.
    EXPECT_GT(fromC, 0u) << "c's datagrams never reached a during the check (" << chatter.Sent() << " sent): " << j;

    // The same datagrams do count for eth1, where they arrive: each link keeps its own echo.
    const CliRun both = RunCli(TheLab(), "a", {"-I", "eth0", "-I", "eth1"});
    // eth1 is Plug and brings 0, so the worse result of eth0 still decides: 2 against 0 gives 2,
    // and 1 against 0 gives 1.
    EXPECT_EQ(both.code, c.code) << both.out << both.err;
    EXPECT_EQ(Lines(both.out).size(), 2u) << both.out;
    EXPECT_NE(both.out.find("eth1: Plug\n"), std::string::npos) << both.out;
    EXPECT_EQ(both.out.find("eth0: Plug"), std::string::npos) << both.out;
}

INSTANTIATE_TEST_SUITE_P(
    Silences, CliLinksOtherLink,
    ::testing::Values(
        OtherLinkCase{"CableOut", [](lab::Lab& l) { l.Unplug("a"); }, 2, "not_sent"},
        OtherLinkCase{"EchoDroppedOnArrival",
                      [](lab::Lab& l) {
                          // The rule names eth0 as the incoming interface, so datagrams for port
                          // 4000 that enter by eth1 still reach the program, those for eth0's
                          // address among them.
                          RunInHost(l, "a", {"nft", "add table inet lab; add chain inet lab input { type filter hook "
                                                    "input priority 0; }; add rule inet lab input iifname eth0 udp "
                                                    "dport 4000 drop"});
                      },
                      1, "no_echo"},
        OtherLinkCase{"NoAddress", [](lab::Lab& l) { l.Ip("a", {"address", "flush", "dev", "eth0"}); }, 2,
                      "not_sent"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
