// The route's link inside the lab, and links named the way fleets name them: the reasons a
// check along the route gives without a default route and with its cable out, @route beside
// named links, a watch whose named link comes later and whose pattern's links come and go,
// and --wait.
#include "CliLabSupport.h"
#include "CliTwoLinks.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

using nlohmann::json;
using namespace clilab;

namespace {

using CliRouteLinks = CliTwoLinks;

// The part of the reason shared by both forms of the check: the plain one adds advice to name a
// link, while @route among named links goes without it.
constexpr const char* kNoRoute = "no route for 255.255.255.255 (no default route)";

// Whether `text` has a line that starts, after its time, with `start`.
bool HasLine(const std::string& text, const std::string& start)
{
    // Compares from just after the first space, so "12:00:00 eth9: Plug" matches the start "eth9:
    // Plug". A line without a space is skipped, and one shorter than the start compares unequal.
    for (const std::string& line : Lines(text))
        if (line.find(' ') != std::string::npos && line.compare(line.find(' ') + 1, start.size(), start) == 0)
            return true;
    return false;
}

TEST_F(CliRouteLinks, WithoutADefaultRouteTheReasonSaysSoAndANamedLinkStillAnswers)
{
    // Deleting the default route leaves the directly connected networks of eth0 and eth1 in place,
    // which is why eth1 can still answer below.
    TheLab().Ip("a", {"route", "del", "default"});
    const CliRun r = RunCli(TheLab(), "a");
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, std::string("Socket Error or UnPlug: ") + kNoRoute + ": name the link with -I\n");
    EXPECT_EQ(r.err, std::string("plugcheck-cli: the probe could not be sent: ") + kNoRoute + ": name the link with -I\n");

    const CliRun named = RunCli(TheLab(), "a", {"-I", "@route", "-I", "eth1"});
    // One failing entry decides the exit code, although eth1 answers Plug.
    EXPECT_EQ(named.code, 2) << named.err;
    EXPECT_EQ(named.out, std::string("@route: Socket Error or UnPlug: ") + kNoRoute + "\neth1: Plug\n");
}

TEST_F(CliRouteLinks, AlongTheRouteAPulledCableGivesTheCarriersReason)
{
    CableOut("eth0");
    const CliRun r = RunCli(TheLab(), "a", {"--format", "nagios"});
    EXPECT_EQ(r.code, 2) << r.err;
    // A search backwards from position 0 can match at the very start or not at all, so this tests
    // a prefix and leaves room for what follows the reason.
    EXPECT_EQ(r.out.rfind("PLUGCHECK CRITICAL - Socket Error or UnPlug: the interface has no carrier (cable out?)", 0), 0u)
        << r.out;
    const CliRun named = RunCli(TheLab(), "a", {"-I", "eth0"});
    EXPECT_EQ(named.out, "eth0: Socket Error or UnPlug: the interface has no carrier (cable out?)\n")
        << "the same words as along the route";
}

TEST_F(CliRouteLinks, TheRoutesLinkCombinesWithNamedOnesAndIsCheckedOnce)
{
    // @route resolves to eth0, which is also named outright: three options, two lines of output.
    const CliRun r = RunCli(TheLab(), "a", {"-I", "@route", "-I", "eth1", "-I", "eth0"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "eth0: Plug\neth1: Plug\n") << "the default route leaves by eth0";
    // Pulling the cable takes down the far end and leaves a's default route in place, so @route
    // still resolves to eth0 and is reported under that name.
    CableOut("eth0");
    const CliRun out = RunCli(TheLab(), "a", {"-I", "@route", "-I", "eth1"});
    EXPECT_EQ(out.code, 2);
    EXPECT_EQ(out.out, "eth0: Socket Error or UnPlug: the interface has no carrier (cable out?)\neth1: Plug\n");
}

TEST_F(CliRouteLinks, AWatchReportsANamedLinkAbsentUntilItComesAndAPatternsLinksComeAndGo)
{
    // Declared before the process so that it is destroyed after it, also when an ASSERT leaves the
    // test early.
    ScratchFolder folder;
    const std::string prom = folder / "plugcheck.prom";
    // At the start eth9 does not exist and x* matches nothing. The links are added after the
    // absence has been reported, so the later lines show the watch picking them up while it runs.
    CliProcess a(TheLab(), "a", {"--watch", "2", "-I", "eth0", "-I", "eth9", "-I", "x*", "--textfile", prom});
    ASSERT_TRUE(WaitFor([&] { return HasLine(a.OutputSoFar(), "eth9: Socket Error or UnPlug: no interface has this name"); }))
        << a.OutputSoFar();
    // An absent link has no address to take a network from, hence the empty label.
    ASSERT_TRUE(WaitFor([&] { return Samples(prom)["plugcheck_link_up{interface=\"eth9\",network=\"\"}"] == "0"; }))
        << "the absent link has its series";
    EXPECT_TRUE(HasLine(a.OutputSoFar(), "eth0: Plug")) << a.OutputSoFar();

    TheLab().AddHost("d");
    TheLab().Link("a", "eth9", "192.0.2.1/24", "d", "eth0", "192.0.2.2/24");
    TheLab().AddHost("e");
    TheLab().Link("a", "x1", "192.0.2.129/25", "e", "eth0", "192.0.2.130/25");
    ASSERT_TRUE(WaitFor([&] { return HasLine(a.OutputSoFar(), "eth9: Plug") && HasLine(a.OutputSoFar(), "x1: Plug"); }))
        << a.OutputSoFar();
    ASSERT_TRUE(WaitFor([&] { return Samples(prom)["plugcheck_link_up{interface=\"x1\",network=\"192.0.2.128/25\"}"] == "1"; }));

    // Both links are deleted, but they end differently: the one named outright stays on the watch
    // and is reported as gone, while the one found by pattern drops out of the metrics.
    TheLab().Ip("a", {"link", "del", "x1"});
    TheLab().Ip("a", {"link", "del", "eth9"});
    ASSERT_TRUE(WaitFor([&] { return HasLine(a.OutputSoFar(), "eth9: Socket Error or UnPlug: the interface is gone"); }))
        << a.OutputSoFar();
    // Tests that the series is missing, since a value of 0 would still mean that the link is being
    // tracked.
    ASSERT_TRUE(WaitFor([&] { return !Samples(prom).count("plugcheck_link_up{interface=\"x1\",network=\"192.0.2.128/25\"}"); }))
        << "a virtual link matched by a pattern leaves at once, as with -A";
    // eth9 is gone at this moment, so exit code 0 shows that neither its absence nor the signal
    // counts as a failure.
    a.Signal(SIGTERM);
    const CliRun r = a.Wait();
    EXPECT_EQ(r.code, 0) << r.err << "\na name this host lacks never stops the watch";
}

TEST_F(CliRouteLinks, WaitEndsAtTheFirstPlugOnceTheCableIsBack)
{
    // The cable must be out before the program starts, or the first check would answer Plug and
    // end the wait at once.
    CableOut("eth0");
    CliProcess a(TheLab(), "a", {"--wait", "30", "--json"});
    WaitUntilBound(TheLab(), "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // a check or two with the cable out
    TheLab().Plug("a");
    const CliRun r = a.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    // A second object would make the parse throw, so this also shows that the failed checks before
    // the last one printed nothing here.
    const json j = json::parse(r.out);
    EXPECT_EQ(j.at("status"), "plug") << "one object, the last check's";
    EXPECT_EQ(r.err, "");
}

TEST_F(CliRouteLinks, WaitThatRunsOutReportsTheLastCheck)
{
    // The cable stays out for the whole test, so both waits run to their limit and exit with the
    // last check's code, 2.
    CableOut("eth1");
    const CliRun r = RunCli(TheLab(), "a", {"--wait", "2", "-I", "eth1", "--format", "nagios"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
    EXPECT_EQ(r.out.rfind("PLUGCHECK CRITICAL - eth1: Socket Error or UnPlug: the interface has no carrier", 0), 0u) << r.out;
    // Searched for anywhere in the text, as the check's own reasons may stand on standard error
    // beside it.
    EXPECT_NE(r.err.find("plugcheck-cli: --wait ran out before the link answered Plug\n"), std::string::npos) << r.err;

    const CliRun plain = RunCli(TheLab(), "a", {"--wait", "1", "-I", "eth1"});
    EXPECT_EQ(plain.code, 2);
    EXPECT_EQ(plain.out, "eth1: Socket Error or UnPlug: the interface has no carrier (cable out?)\n")
        << "text prints the last check alone";
    EXPECT_NE(plain.err.find("--wait ran out before the link answered Plug"), std::string::npos) << plain.err;
}

} // namespace
