// plugcheck-cli as a script meets it, inside the lab: host a runs the program, host b is a peer
// on the same segment.
#include "CliLabSupport.h"
#include "LabError.h"
#include "LabFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using lab::Lab;
using lab::LabFixture;
using nlohmann::json;
using namespace clilab;

namespace {

// "2026-12-15T18:30:05.123Z"
bool IsUtcTime(const json& value)
{
    // regex_match must cover the whole string, so a time without milliseconds, or with an offset
    // in place of the Z, fails. It checks the shape and not the ranges: a month of 99 would pass.
    static const std::regex kForm(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
    // is_string() has to come first: get<std::string>() throws on a JSON null, while this order
    // turns null into a plain false.
    return value.is_string() && std::regex_match(value.get<std::string>(), kForm);
}

} // namespace

using CliLab = LabFixture;

TEST_F(CliLab, OnAWorkingLinkItPrintsPlugAndExits0)
{
    const CliRun r = RunCli(TheLab(), "a");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Plug\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliLab, WhenTheHostDropsWhatComesToPort4000ItPrintsNoEchoAndExits1)
{
    // The rule sits on host a's input hook, so the probe still leaves and just its return is lost.
    // That is what separates exit code 1 here from the 2 of a probe that could not be sent.
    RunInHost(TheLab(), "a", {"nft", "add table inet lab; add chain inet lab input { type filter hook input priority 0; };"
                               " add rule inet lab input udp dport 4000 drop"});
    const CliRun r = RunCli(TheLab(), "a", {"--json"});
    EXPECT_EQ(r.code, 1);
    const json j = json::parse(r.out);
    EXPECT_EQ(j.at("verdict"), "No echo");
    EXPECT_EQ(j.at("status"), "no_echo");
    EXPECT_TRUE(IsUtcTime(j.at("time"))) << j.at("time");
    EXPECT_EQ(j.at("exit_code"), 1);
    EXPECT_TRUE(j.at("heard").empty());
    EXPECT_TRUE(j.at("error").is_null());
    EXPECT_NE(r.err.find("no echo"), std::string::npos) << "the reason on stderr as well";
    const CliRun plain = RunCli(TheLab(), "a");
    EXPECT_EQ(plain.code, 1);
    EXPECT_EQ(plain.out, "No echo\n");
    EXPECT_EQ(plain.err, "plugcheck-cli: no echo: nothing of the probe's length came back within the second\n");
}

// One way to break host a's link: `fault` points to a Lab method that takes the host's name, and
// `what` names the case in test names and messages.
struct NoLinkCase {
    const char* what;
    void (Lab::*fault)(std::string_view);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NoLinkCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const NoLinkCase& c, std::ostream* os)
{
    *os << c.what;
}

class CliNoLink : public LabFixture, public ::testing::WithParamInterface<NoLinkCase> {};

TEST_P(CliNoLink, TheProbeCannotBeSentSoItGivesTheSystemsReasonAndExits2)
{
    (TheLab().*GetParam().fault)("a");
    const CliRun r = RunCli(TheLab(), "a");
    EXPECT_EQ(r.code, 2);
    const std::string prefix = "Socket Error or UnPlug: ";
    // rfind with position 0 can match at the very start alone, which makes this a "starts with"
    // test. It is an ASSERT because the substr below needs the prefix to be there.
    ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    // The 1 stands for the line end: with an empty reason the output would be the prefix and "\n",
    // exactly prefix.size() + 1 long, and the check would fail.
    EXPECT_GT(r.out.size(), prefix.size() + 1) << "the reason is missing";
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    // The substring keeps its "\n", so this compares the reason and the line end of standard error
    // in one go.
    EXPECT_EQ(r.err, "plugcheck-cli: the probe could not be sent: " + r.out.substr(prefix.size()));

    const json j = json::parse(RunCli(TheLab(), "a", {"--json"}).out);
    EXPECT_EQ(j.at("verdict"), "Socket Error or UnPlug");
    EXPECT_EQ(j.at("status"), "not_sent");
    EXPECT_TRUE(IsUtcTime(j.at("time"))) << j.at("time");
    EXPECT_EQ(j.at("exit_code"), 2);
    // Rebuilds the plain line from the JSON error. The two come from separate runs under the same
    // fault, so the reason has to be worded alike in both formats and both times.
    EXPECT_EQ(prefix + j.at("error").get<std::string>() + "\n", r.out);
}

INSTANTIATE_TEST_SUITE_P(Faults, CliNoLink,
                         ::testing::Values(NoLinkCase{"LoopbackOnly", &Lab::LoopbackOnly},
                                           NoLinkCase{"CableOut", &Lab::Unplug}),
                         [](const auto& test) { return std::string(test.param.what); });

TEST_F(CliLab, WhenPort4000IsTakenItGivesTheBindMessageAndExits3)
{
    // The socket is opened inside host a's namespace and stays tied to it after RunIn returns, so
    // it holds a's port from the test's own thread. `holder` has to live until the last run below.
    std::unique_ptr<udp::IUdpSocket> holder = TheLab().RunIn("a", [] {
        udp::SocketError error;
        auto socket = udp::OpenUdpSocket(error);
        // The assignment inside the condition is meant: it keeps Bind's error for the message, and
        // an error that is set makes the condition true.
        if (!socket || (error = socket->Bind("", kPort)))
            throw lab::LabError("cannot take the port: " + error.message);
        return socket;
    });
    const CliRun r = RunCli(TheLab(), "a");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "") << "no verdict";
    ExpectTakenWithoutAWatch(r.err);

    const CliRun listen = RunCli(TheLab(), "a", {"--listen", "1"});
    EXPECT_EQ(listen.code, 3);
    ExpectTakenWithoutAWatch(listen.err);

    const CliRun asJson = RunCli(TheLab(), "a", {"--json"});
    EXPECT_EQ(asJson.code, 3);
    const json j = json::parse(asJson.out);
    EXPECT_EQ(j.at("verdict"), "Could not start");
    EXPECT_EQ(j.at("status"), "could_not_start");
    EXPECT_TRUE(j.at("time").is_null());
    EXPECT_EQ(j.at("error"), kBindMessage);
}

TEST_F(CliLab, JsonListsEveryDatagramHeardWithAPeersProbeAndEscapedControlBytes)
{
    // The peer is set up before the program starts, because the check lasts one second and both
    // broadcasts have to fall inside it.
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--json"});
    // A datagram sent before the program has bound its port would be lost, and the count of three
    // at the end would not be reached.
    WaitUntilBound(TheLab(), "a");
    b.Broadcast(ComputerName()); // b's own probe: the same name, so it counts as well
    b.Broadcast(Hostile());
    const CliRun r = a.Wait();

    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(HasControlBytes(r.out)) << r.out;
    const json j = json::parse(r.out);
    EXPECT_EQ(j.at("verdict"), "Plug");
    EXPECT_EQ(j.at("status"), "plug");
    EXPECT_TRUE(IsUtcTime(j.at("time"))) << j.at("time");
    EXPECT_EQ(j.at("computer_name"), ComputerName());
    EXPECT_GE(j.at("elapsed_ms").get<double>(), 1000.0) << "without --early the check waits its whole second";
    EXPECT_EQ(j.at("exit_code"), 0);
    EXPECT_TRUE(j.at("error").is_null());

    const json& heard = j.at("heard");
    const std::string name = ComputerName();
    // Returns a copy of the matching entry. A miss records a failure and gives an empty object, so
    // the value() calls below fall back to their defaults instead of throwing as at() would.
    auto find = [&](const std::string& address, const std::string& text) -> json {
        for (const json& d : heard)
            if (d.at("address") == address && d.at("text") == text)
                return d;
        ADD_FAILURE() << "nothing from " << address << " with text " << text << " in " << heard.dump();
        return json::object();
    };
    const json own = find(Lab::Address("a"), name);
    // The defaults given to value() here and below differ from what is expected, so a missing
    // field fails the comparison too.
    EXPECT_EQ(own.value("port", 0), kPort);
    EXPECT_EQ(own.value("echo", false), true);
    const json peer = find(Lab::Address("b"), name);
    EXPECT_EQ(peer.value("port", 0), kPort);
    EXPECT_EQ(peer.value("size", 0u), name.size());
    EXPECT_EQ(peer.value("echo", false), true) << "any datagram of the name's length counts";
    // Five raw bytes, ESC [ 2 J BEL, appear as escaped text, and the rest of the datagram is '!'.
    // For a datagram of 6 bytes that is one '!' after "\x07".
    const std::string hostileText = "\\x1b[2J\\x07" + std::string(Hostile().size() - 5, '!');
    const json hostile = find(Lab::Address("b"), hostileText);
    EXPECT_EQ(hostile.value("size", 0u), Hostile().size());
    EXPECT_EQ(hostile.value("echo", true), false);
    std::string nameHex;
    // unsigned char matters: a plain char may be negative from 0x80 up, and the shift would then
    // index before the digits. The letter B, 0x42, gives "42".
    for (const unsigned char c : name)
        nameHex += "0123456789abcdef"[c >> 4], nameHex += "0123456789abcdef"[c & 0xf];
    EXPECT_EQ(peer.value("data_hex", ""), nameHex) << "the exact bytes";
    // 0x21 is '!'. The expected bytes cover a Hostile() of five bytes, or of six with one '!' at
    // the end.
    EXPECT_EQ(hostile.value("data_hex", ""), "1b5b324a07" + std::string(Hostile().size() > 5 ? "21" : ""));
    for (const json& d : heard)
        EXPECT_TRUE(IsUtcTime(d.at("time"))) << d;
    // The program's own echo, the peer's name and the hostile datagram, with nothing listed twice.
    EXPECT_EQ(heard.size(), 3u) << heard.dump();
    EXPECT_EQ(j.at("heard_total"), 3);
}

TEST_F(CliLab, ListenHearsHostBsProbeSendsNothingAndPrintsNoControlBytes)
{
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--listen", "2"});
    WaitUntilBound(TheLab(), "a");
    b.Broadcast("BRAVO");
    b.Broadcast("\x1b]0;owned\x07");
    const CliRun r = a.Wait();

    EXPECT_EQ(r.code, 0) << r.err;
    // The size counts the bytes received, not the characters printed: ESC ] 0 ; then "owned" and
    // BEL make 10, though the escaped text is longer.
    EXPECT_EQ(r.out, "198.51.100.2:4000 5 bytes: BRAVO\n"
                     "198.51.100.2:4000 10 bytes: \\x1b]0;owned\\x07\n");
    // Senders() reads the peer's socket from inside host b. Just a's address is ruled out, so
    // other senders in the list do no harm.
    for (const std::string& sender : TheLab().RunIn("b", [&] { return b.Senders(); }))
        EXPECT_NE(sender, Lab::Address("a")) << "--listen sent something";
}

TEST_F(CliLab, ListenAsJsonGivesOneObjectWithWhatWasHeard)
{
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--listen=1.5", "--json"});
    WaitUntilBound(TheLab(), "a");
    b.Broadcast("BRAVO");
    const CliRun r = a.Wait();
    ASSERT_EQ(r.code, 0) << r.err;
    json j = json::parse(r.out);
    ASSERT_EQ(j.at("heard").size(), 1u);
    EXPECT_TRUE(IsUtcTime(j["heard"][0].at("time")));
    // The time differs from run to run. Once its form is checked it is removed, and the rest is
    // compared as a whole, so an added or missing key fails the test as well.
    j["heard"][0].erase("time");
    EXPECT_EQ(j, json::parse(R"({"listen_seconds":1.5,"exit_code":0,"error":null,"heard_total":1,"census_datagrams":0,"dropped":0,
        "interrupted":false,"heard":[{"address":"198.51.100.2","port":4000,"size":5,"text":"BRAVO",
        "data_hex":"425241564f"}]})"));
}

TEST_F(CliLab, EarlyAnswersBeforeTheSecondIsUpAndTheWindowsCheckDoesNot)
{
    const CliRun early = RunCli(TheLab(), "a", {"--early", "--json"});
    ASSERT_EQ(early.code, 0) << early.out << early.err;
    const json e = json::parse(early.out);
    EXPECT_EQ(e.at("verdict"), "Plug");
    EXPECT_LT(e.at("elapsed_ms").get<double>(), 1000.0);

    const json full = json::parse(RunCli(TheLab(), "a", {"--json"}).out);
    EXPECT_EQ(full.at("verdict"), "Plug");
    EXPECT_GE(full.at("elapsed_ms").get<double>(), 1000.0);
    EXPECT_LT(e.at("elapsed_ms").get<double>(), full.at("elapsed_ms").get<double>());
}

TEST_F(CliLab, ItAndARunningCopyExcludeEachOtherWithTheBindMessage)
{
    // A running copy holds the port for as long as it runs: a listener stands in for it.
    CliProcess first(TheLab(), "a", {"--listen", "3"});
    WaitUntilBound(TheLab(), "a");
    const CliRun second = RunCli(TheLab(), "a", {"--early"});
    EXPECT_EQ(second.code, 3);
    ExpectTakenWithoutAWatch(second.err);
    // Waited for last, since the first copy has to hold the port while the second one tries. Its
    // three seconds are the room for that.
    EXPECT_EQ(first.Wait().code, 0) << "the first copy goes on";
}

TEST_F(CliLab, AnInterruptEndsListeningFreesThePortAndStillReportsWhatWasHeard)
{
    Peer b(TheLab());
    {
        CliProcess a(TheLab(), "a", {"--listen", "3600"});
        WaitUntilBound(TheLab(), "a");
        b.Broadcast("BRAVO");
        const std::string line = "198.51.100.2:4000 5 bytes: BRAVO\n";
        const auto limit = std::chrono::steady_clock::now() + kWatchdog;
        // The signal must not overtake the datagram, so the line has to be printed first. At the
        // watchdog the loop just ends, and the comparison of the output below reports the failure.
        while (a.OutputSoFar() != line && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        a.Signal(SIGINT);
        const CliRun r = a.Wait(); // its watchdog is far below the hour asked for
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, line);
        // PortBound looks at the namespace of the calling thread, so it has to run inside host a.
        EXPECT_FALSE(TheLab().RunIn("a", [] { return PortBound(kPort); })) << "the port is free once it has ended";
    }
    CliProcess a(TheLab(), "a", {"--listen", "3600", "--json"});
    WaitUntilBound(TheLab(), "a");
    a.Signal(SIGTERM);
    const CliRun r = a.Wait();
    ASSERT_EQ(r.code, 0) << r.err;
    // listen_seconds gives the time asked for, not the time spent; `interrupted` is what tells
    // that the listening was cut short.
    EXPECT_EQ(json::parse(r.out), json::parse(R"({"listen_seconds":3600,"exit_code":0,"error":null,"heard_total":0,"census_datagrams":0,
        "dropped":0,"interrupted":true,"heard":[]})"));
}
