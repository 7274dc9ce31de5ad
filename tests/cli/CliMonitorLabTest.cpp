// plugcheck-cli as monitoring systems run it, inside the lab: the watch with its metrics file
// following the cable, and the plugin line when another program holds the port.
#include "CliLabSupport.h"
#include "LabFixture.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

using lab::Lab;
using lab::LabFixture;
using nlohmann::json;
using namespace clilab;

namespace {

// A sample of host a's link in the default lab: "name{interface="eth0",network=...,<more>}".
std::string OfEth0(const std::string& name, const std::string& more = "")
{
    return name + "{interface=\"eth0\",network=\"198.51.100.0/24\"" + (more.empty() ? "" : "," + more) + "}";
}

} // namespace

using CliMonitor = LabFixture;

TEST_F(CliMonitor, AWatchReportsEachChangeAndItsMetricsFollowTheCable)
{
    ScratchFolder folder;
    const std::string prom = folder / "plugcheck.prom";
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--watch", "2", "--format", "ndjson", "--textfile", prom});
    WaitUntilBound(TheLab(), "a");
    ASSERT_TRUE(WaitFor([&] { return Samples(prom)[OfEth0("plugcheck_link_up")] == "1"; })) << a.OutputSoFar();
    // Another copy on the segment, heard between checks.
    const std::string checksBefore = Samples(prom)[OfEth0("plugcheck_checks_total", "status=\"plug\"")];
    ASSERT_TRUE(WaitFor([&] {
        b.Broadcast("BRAVO");
        return Samples(prom)[OfEth0("plugcheck_peers")] == "1";
    }));

    TheLab().Unplug("a");
    ASSERT_TRUE(WaitFor([&] { return Samples(prom)[OfEth0("plugcheck_link_up")] == "0"; })) << a.OutputSoFar();
    std::map<std::string, std::string> s = Samples(prom);
    EXPECT_EQ(s[OfEth0("plugcheck_status", "status=\"not_sent\"")], "1");
    EXPECT_EQ(s[OfEth0("plugcheck_echo_seconds")], "NaN");
    EXPECT_EQ(s[OfEth0("plugcheck_link_state_known")], "1");
    EXPECT_GE(std::stoi(s[OfEth0("plugcheck_checks_total", "status=\"plug\"")]), std::stoi(checksBefore));
    EXPECT_GE(std::stoi(s[OfEth0("plugcheck_checks_total", "status=\"not_sent\"")]), 1);
    EXPECT_GE(std::stoi(s["plugcheck_datagrams_heard_total"]), 2);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"plugcheck.prom"}) << "no temporary file left beside it";

    TheLab().Plug("a");
    ASSERT_TRUE(WaitFor([&] { return Samples(prom)[OfEth0("plugcheck_link_up")] == "1"; }));
    a.Signal(SIGTERM);
    const CliRun r = a.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(folder.Names(), std::set<std::string>{}) << "a stopped watch leaves no metrics behind";
    EXPECT_FALSE(TheLab().RunIn("a", [] { return PortBound(kPort); }));

    // One line per change, not per check: plug, not_sent, plug.
    // (b was heard once: whether the census window passed while the cable was out is timing, so
    // census lines may come; they alternate, the first saying that eth0 stopped hearing.)
    std::vector<std::string> statuses;
    bool hearing = true;
    for (const std::string& line : Lines(r.out)) {
        const json j = json::parse(line);
        if (j.at("type") == "census") {
            EXPECT_EQ(j.at("interface"), "eth0");
            EXPECT_NE(j.at("hearing"), hearing) << line;
            hearing = j.at("hearing");
            continue;
        }
        EXPECT_EQ(j.at("type"), "watch");
        statuses.push_back(j.at("status"));
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"plug", "not_sent", "plug"})) << r.out;
    EXPECT_NE(r.err.find("plugcheck-cli: the probe could not be sent: "), std::string::npos) << r.err;
}

// A closing terminal sends SIGTERM and then SIGHUP; the second ends the watch at once, in the
// middle of a check, and still no metrics file is left for node_exporter to serve.
TEST_F(CliMonitor, ASecondSignalDuringACheckEndsTheWatchAt130WithoutItsMetricsFile)
{
    ScratchFolder folder;
    const std::string prom = folder / "plugcheck.prom";
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--watch", "2", "--textfile", prom});
    WaitUntilBound(TheLab(), "a");
    ASSERT_TRUE(WaitFor([&] { return !Samples(prom).empty(); })) << a.OutputSoFar();
    b.Senders(); // the probes so far
    // A's next probe starts a check that listens for a second: both signals come within it.
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& sender : b.Senders())
            if (sender == Lab::Address("a"))
                return true;
        return false;
    }));
    a.Signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    a.Signal(SIGHUP);
    const CliRun r = a.Wait();
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_EQ(folder.Names(), std::set<std::string>{}) << "neither the file nor a temporary is left";
}

// The watch holds the port; a check on its host asks it, in every format, and the answers follow
// the cable: from its last check, or (--fresh) from one it runs for the asking.
TEST_F(CliMonitor, AChecksWhileAWatchHoldsThePortAreTheWatchsAnswersAndFollowTheCable)
{
    CliProcess watch(TheLab(), "a", {"--watch", "60"});
    WaitUntilBound(TheLab(), "a");
    CliRun r;
    ASSERT_TRUE(WaitFor([&] { return (r = RunCli(TheLab(), "a", {"--format", "nagios"})).code == 0; }))
        << r.out << r.err; // once its first check has ended
    EXPECT_EQ(r.out.rfind("PLUGCHECK OK - Plug, echo after ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" s ago) | "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Lines(RunCli(TheLab(), "a").out).at(0).rfind("Plug (from the watch, ", 0), 0u);

    TheLab().Unplug("a");
    r = RunCli(TheLab(), "a", {"-f", "nagios", "--fresh"});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("PLUGCHECK CRITICAL - Socket Error or UnPlug: ", 0), 0u) << r.out;
    // That check is now the watch's last one.
    const CliRun last = RunCli(TheLab(), "a", {"--json"});
    EXPECT_EQ(last.code, 2);
    const json j = json::parse(last.out);
    EXPECT_EQ(j.at("status"), "not_sent");
    EXPECT_EQ(j.at("answered_by"), "watch");
    EXPECT_EQ(j.at("watch_interval_seconds"), 60.0);
    EXPECT_LT(j.at("age_seconds").get<double>(), 60.0);

    // A wait asks the watch for checks until one is Plug, or says that its time ran out.
    r = RunCli(TheLab(), "a", {"--wait", "2"});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("--wait ran out before the link answered Plug"), std::string::npos) << r.err;
    CliProcess waiting(TheLab(), "a", {"-f", "nagios", "--wait", "60"});
    std::this_thread::sleep_for(std::chrono::seconds(2)); // it has had its first answer: not sent
    TheLab().Plug("a");
    const CliRun waited = waiting.Wait();
    EXPECT_EQ(waited.code, 0) << waited.out << waited.err;
    EXPECT_EQ(waited.out.rfind("PLUGCHECK OK - ", 0), 0u) << waited.out;
    EXPECT_NE(waited.out.find("(from the watch, "), std::string::npos) << waited.out;
    ASSERT_TRUE(WaitFor([&] { return (r = RunCli(TheLab(), "a", {"-f", "nagios", "--fresh"})).code == 0; }))
        << r.out << r.err;
    EXPECT_EQ(r.out.rfind("PLUGCHECK OK - ", 0), 0u) << r.out;

    // A link the watch does not check is not answered for.
    r = RunCli(TheLab(), "a", {"-f", "nagios", "-I", "lo"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out.rfind("PLUGCHECK UNKNOWN - lo is not watched (the watch checks eth0)", 0), 0u) << r.out;

    // A listen gets the watch's census instead of the datagrams.
    r = RunCli(TheLab(), "a", {"--listen", "1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("eth0 198.51.100.0/24: hears ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" (from the watch, "), std::string::npos) << r.out;

    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait().code, 0);
    // Gone with the watch: a check takes the port again.
    EXPECT_EQ(RunCli(TheLab(), "a", {"--json"}).out.find("answered_by"), std::string::npos);
}

// A watch that cannot open its channel says why once and goes on; a check then cannot ask it.
TEST_F(CliMonitor, AWatchWithoutItsChannelSaysWhyOnceAndGoesOn)
{
    ScratchFolder folder;
    const std::string prom = folder / "plugcheck.prom";
    CliProcess watch(TheLab(), "a", {"--watch", "2", "--textfile", prom},
                     "RUNTIME_DIRECTORY=/proc/plugcheck exec \"$0\" \"$@\" 2>\"$ERR\"");
    WaitUntilBound(TheLab(), "a");
    ASSERT_TRUE(WaitFor([&] {
        const std::string plugs = Samples(prom)[OfEth0("plugcheck_checks_total", "status=\"plug\"")];
        return !plugs.empty() && std::stoi(plugs) >= 2; // past its first check: the message is not repeated
    })) << watch.OutputSoFar();
    const CliRun r = RunCli(TheLab(), "a", {"-f", "nagios"});
    EXPECT_EQ(r.code, 3);
    ExpectTakenWithoutAWatch(r.err);
    watch.Signal(SIGTERM);
    const CliRun w = watch.Wait();
    EXPECT_EQ(w.code, 0) << w.err;
    const std::vector<std::string> lines = Lines(w.err);
    ASSERT_EQ(lines.size(), 1u) << w.err;
    EXPECT_EQ(lines[0].rfind("plugcheck-cli: the watch has no channel, so checks on this host cannot ask it: the "
                             "channel's folder /proc/plugcheck could not be made: ", 0),
              0u)
        << lines[0];
}

TEST_F(CliMonitor, APluginCheckOnAWorkingLinkIsOkWithItsPerformanceData)
{
    const CliRun r = RunCli(TheLab(), "a", {"-f", "nagios", "-w", "0.5", "-c", "0.9"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("PLUGCHECK OK - Plug, echo after ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" | 'echo'="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("s;0.5;0.9;0;1 'heard'=1;;;0 'peers'=0;;;0\n"), std::string::npos) << r.out;
}

TEST_F(CliMonitor, AWatchWithThresholdsReportsAChangeOfPluginStateNotOnlyOfStatus)
{
    // Host a never hears its own probe: host b answers each with a datagram of its length, which
    // counts as the echo, first at once and then after 0.6 s, so that the Plug stays a Plug but
    // turns slow.
    RunInHost(TheLab(), "a", {"nft", "add table inet lab; add chain inet lab input { type filter hook input priority 0; };"
                               " add rule inet lab input ip saddr " + Lab::Address("a") + " udp dport 4000 drop"});
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--watch", "2", "--format", "nagios", "-w", "0.3"});
    WaitUntilBound(TheLab(), "a");
    const std::string answer(ComputerName().size(), 'E');
    auto answerUntil = [&](std::chrono::milliseconds delay, const std::string& line) {
        return WaitFor([&] {
            for (const std::string& sender : b.Senders())
                if (sender == Lab::Address("a")) {
                    std::this_thread::sleep_for(delay);
                    b.SendToA(answer);
                }
            return a.OutputSoFar().find(line) != std::string::npos;
        });
    };
    ASSERT_TRUE(answerUntil(std::chrono::milliseconds(0), "PLUGCHECK OK - Plug")) << a.OutputSoFar();
    ASSERT_TRUE(answerUntil(std::chrono::milliseconds(600), "PLUGCHECK WARNING - Plug")) << a.OutputSoFar();
    a.Signal(SIGTERM);
    const CliRun r = a.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[lines.size() - 2].rfind("PLUGCHECK OK - Plug, echo after ", 0), 0u) << r.out;
    EXPECT_NE(lines.back().find(" (warning range 0.3 s)"), std::string::npos) << r.out;
}
