// What plugcheck-cli's output does when standard output fails, lags or is flooded, and how
// signals end a listen, inside the lab.
#include "CliLabSupport.h"
#include "LabFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

using lab::Lab;
using lab::LabFixture;
using nlohmann::json;
using namespace clilab;

namespace {

// The program's exit code is written to "$STATUS" where a pipe hides it from the shell.
constexpr const char* kIntoHeadOfNothing = "{ \"$0\" \"$@\" 2>\"$ERR\"; echo $? >\"$STATUS\"; } | head -c 0";
// head passes the first line on to the captured output and then exits, which closes the reading
// end. The writer notices only at a later write, so a test using this line must keep the program
// writing.
constexpr const char* kIntoFirstLine = "{ \"$0\" \"$@\" 2>\"$ERR\"; echo $? >\"$STATUS\"; } | head -n 1";
// A reader that never reads: it waits for the program to end, holding the pipe open.
constexpr const char* kIntoNobody =
    "{ \"$0\" \"$@\" 2>\"$ERR\"; echo $? >\"$STATUS\"; } | { while [ ! -s \"$STATUS\" ]; do sleep 0.05; done; }";

// One way for standard output to fail, and the reason the program must give for it.
struct WriteFailureCase {
    // Also becomes the test's name through the generator below, so it must be unique and hold only
    // letters and digits.
    const char* what;
    std::vector<std::string> args;
    // The shell line that starts the program: "$0" and "$@" stand for it and its arguments. With
    // exec the program replaces the shell, so its exit code is the one Wait reports.
    const char* line;
    // True for a pipeline, whose own exit code is that of its last command: r.code would then be
    // head's and not the program's.
    bool codeInStatusFile;
    // The system's text for the errno of the failed write.
    const char* reason;
};

// GoogleTest finds this by the argument's namespace, so it must stay in the same one as the
// struct; without it a failing case is printed as bytes.
void PrintTo(const WriteFailureCase& c, std::ostream* os)
{
    *os << c.what;
}

class CliWriteFailure : public LabFixture, public ::testing::WithParamInterface<WriteFailureCase> {};

} // namespace

// A lost result must not look like a good one: whatever the check found, output that could not be
// written ends in 3.
TEST_P(CliWriteFailure, IsExitCode3WithOneLineNamingIt)
{
    const WriteFailureCase& c = GetParam();
    CliProcess p(TheLab(), "a", c.args, c.line);
    const CliRun r = p.Wait();
    // Read after Wait, when the shell has written the file. stoi stops at the newline that echo
    // adds, and throws if the file is empty.
    const int code = c.codeInStatusFile ? std::stoi(p.Status()) : r.code;
    EXPECT_EQ(code, 3) << "not 0, and not killed by SIGPIPE (141)";
    // Compares all of standard error, so a second message or a repeated one fails as well.
    EXPECT_EQ(r.err, std::string("plugcheck-cli: write error: ") + c.reason + "\n");
}

// /dev/full refuses each write for lack of space, >&- leaves the program without descriptor 1, and
// head -c 0 goes away without reading. The pipe case runs a check because that takes a while
// before it prints; a quick write could land in the pipe's buffer before head has gone and
// succeed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliWriteFailure,
    ::testing::Values(
        WriteFailureCase{"FullDiskJsonCheck", {"--json"}, "exec \"$0\" \"$@\" >/dev/full 2>\"$ERR\"", false,
                         "No space left on device"},
        WriteFailureCase{"FullDiskVersion", {"--version"}, "exec \"$0\" \"$@\" >/dev/full 2>\"$ERR\"", false,
                         "No space left on device"},
        WriteFailureCase{"ClosedOutputVersion", {"--version"}, "exec \"$0\" \"$@\" >&- 2>\"$ERR\"", false,
                         "Bad file descriptor"},
        WriteFailureCase{"ClosedOutputCheck", {"--early"}, "exec \"$0\" \"$@\" >&- 2>\"$ERR\"", false,
                         "Bad file descriptor"},
        WriteFailureCase{"ClosedPipeCheck", {}, kIntoHeadOfNothing, true, "Broken pipe"}),
    [](const auto& test) { return std::string(test.param.what); });

using CliOutput = LabFixture;

// A closed descriptor is an error only once something is written to it. --quiet writes nothing, so
// the check's own result, 0, must come through.
TEST_F(CliOutput, ClosedOutputWithNothingToWriteIsNoError)
{
    CliProcess p(TheLab(), "a", {"--quiet", "--early"}, "exec \"$0\" \"$@\" >&- 2>\"$ERR\"");
    const CliRun r = p.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// The hour-long deadline lies far beyond the test's wait, so only the broken pipe can end the
// listen.
TEST_F(CliOutput, AListenIntoHeadEndsWhenHeadDoesWithExitCode3)
{
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--listen", "3600"}, kIntoFirstLine);
    WaitUntilBound(TheLab(), "a");
    // Keep sending until the program has ended: head takes the first line and goes, and a later
    // line finds the pipe closed.
    ASSERT_TRUE(WaitFor([&] {
        b.Broadcast("BRAVO");
        return !a.Status().empty();
    })) << "the listen did not end when head did";
    const CliRun r = a.Wait();
    EXPECT_EQ(a.Status(), "3\n");
    // Only the first line gets past head, however many were sent.
    EXPECT_EQ(r.out, "198.51.100.2:4000 5 bytes: BRAVO\n");
    EXPECT_EQ(r.err, "plugcheck-cli: write error: Broken pipe\n");
    EXPECT_FALSE(TheLab().RunIn("a", [] { return PortBound(kPort); }));
}

// The reader keeps the pipe open without reading, so writes stall instead of failing with a broken
// pipe. The program has to give up by itself, since the reader leaves only after the status file
// is filled.
TEST_F(CliOutput, APipeNobodyReadsDuringAFloodDoesNotHoldTheListenPastItsDeadline)
{
    CliProcess a(TheLab(), "a", {"--listen", "2"}, kIntoNobody);
    WaitUntilBound(TheLab(), "a");
    const auto start = std::chrono::steady_clock::now();
    {
        Flood flood(TheLab(), std::string(1000, 'F')); // lines of about 4 KiB: the queue fills soon
        ASSERT_TRUE(WaitFor([&] { return !a.Status().empty(); }));
        // Tells a flood that never got going from a listen that handled one wrongly.
        EXPECT_GT(flood.Sent(), 0u);
    }
    const CliRun r = a.Wait();
    // The listen's deadline plus a second without progress is 3 s; the cap alone would be 12 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(a.Status(), "3\n");
    // The number before this text depends on timing and is not compared.
    EXPECT_NE(r.err.find(" lines dropped: standard output did not keep up\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("plugcheck-cli: write error: standard output took nothing for 1 s\n"), std::string::npos)
        << r.err;
}

// With 100 datagrams sent, 36 are counted without being kept. They do not show in "dropped", which
// stays 0.
TEST_F(CliOutput, AFloodedReportKeepsTheFirst64DatagramsAndCountsThemAll)
{
    Peer b(TheLab());
    const int sent = 100;
    // The program's JSON report after host b has sent it `sent` datagrams "n0", "n1", ...
    auto reportAfterFlood = [&](const std::vector<std::string>& args) {
        CliProcess a(TheLab(), "a", args);
        WaitUntilBound(TheLab(), "a");
        for (int i = 0; i < sent; ++i)
            b.SendToA("n" + std::to_string(i));
        const CliRun r = a.Wait();
        EXPECT_EQ(r.code, 0) << r.err;
        return json::parse(r.out);
    };
    const json listen = reportAfterFlood({"--listen", "1.5", "--json"});
    EXPECT_EQ(listen.at("heard_total"), sent);
    EXPECT_EQ(listen.at("dropped"), 0);
    // Must be an ASSERT: indexing a const json array past its end, as [63] below would in a
    // shorter one, is undefined.
    ASSERT_EQ(listen.at("heard").size(), 64u);
    EXPECT_EQ(listen["heard"][0].at("text"), "n0");
    // n63 in the last place shows that the earliest 64 are kept, in order, and not the latest.
    EXPECT_EQ(listen["heard"][63].at("text"), "n63");

    const json check = reportAfterFlood({"--json"});
    EXPECT_EQ(check.at("heard_total"), sent + 1) << "the peer's datagrams and the check's own echo";
    // Only the size is checked here, since the check's own echo may fall anywhere among the peer's
    // datagrams.
    EXPECT_EQ(check.at("heard").size(), 64u);
}

TEST_F(CliOutput, NdjsonStreamsEachDatagramWithItsExactBytesThenASummary)
{
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--listen", "1.5", "--format", "ndjson"});
    WaitUntilBound(TheLab(), "a");
    // The length is passed because the text holds a zero byte; built from the literal alone, the
    // string would end after "A".
    b.Broadcast(std::string("A\0\x1b\xff", 4));
    b.Broadcast("BRAVO");
    const CliRun r = a.Wait();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(HasControlBytes(r.out)) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const json first = json::parse(lines[0]), second = json::parse(lines[1]), summary = json::parse(lines[2]);
    EXPECT_EQ(first.at("type"), "datagram");
    EXPECT_EQ(first.at("address"), Lab::Address("b"));
    EXPECT_EQ(first.at("port"), kPort);
    EXPECT_EQ(first.at("size"), 4);
    // This is the text after JSON decoding: the zero byte, the escape character and 0xff arrive as
    // visible backslash sequences, while data_hex keeps the exact bytes 41 00 1b ff.
    EXPECT_EQ(first.at("text"), "A\\x00\\x1b\\xff");
    EXPECT_EQ(first.at("data_hex"), "41001bff");
    EXPECT_EQ(second.at("data_hex"), "425241564f");
    // The whole object is compared, so a field added to the summary has to be added here; the
    // order of the fields does not matter.
    EXPECT_EQ(summary, json::parse(R"({"type":"summary","listen_seconds":1.5,"heard_total":2,"census_datagrams":0,"dropped":0,
        "interrupted":false,"exit_code":0,"error":null})"));
}

namespace {

struct SignalCase {
    const char* what;
    // The shell line sets how signals are treated before exec: an ignored signal stays ignored in
    // the program that replaces the shell.
    const char* line;
    int signal;
    bool lives; // the caller set it to be ignored: the listen goes on
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.what;
}

class CliSignal : public LabFixture, public ::testing::WithParamInterface<SignalCase> {};

} // namespace

// A signal is a normal way to end a listen: the summary still comes last, says interrupted, and
// the exit code is 0.
TEST_P(CliSignal, EndsAListenWithItsSummaryUnlessTheCallerIgnoredIt)
{
    const SignalCase& c = GetParam();
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--listen", "3600", "--format", "ndjson"}, c.line);
    WaitUntilBound(TheLab(), "a");
    a.Signal(c.signal);
    if (c.lives) {
        // Heard after the signal: the listen lived through it.
        ASSERT_TRUE(WaitFor([&] {
            b.Broadcast("AFTER");
            // 41 46 54 45 52 are the bytes of "AFTER", so this line cannot come from anything
            // heard earlier.
            return a.OutputSoFar().find("\"data_hex\":\"4146544552\"") != std::string::npos;
        }));
        // Ends the listen that lived on, so that each case reaches the same checks below;
        // otherwise Wait would face the rest of the hour.
        a.Signal(SIGTERM);
    }
    const CliRun r = a.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    const json summary = json::parse(lines.back());
    EXPECT_EQ(summary.at("type"), "summary");
    EXPECT_EQ(summary.at("interrupted"), true);
    EXPECT_EQ(summary.at("exit_code"), 0);
    EXPECT_FALSE(TheLab().RunIn("a", [] { return PortBound(kPort); })) << "the port is free once it has ended";
}

// nohup starts the program with SIGHUP ignored, and the program must leave it so. The last case
// ignores SIGHUP but sends SIGINT: respecting one ignored signal must not switch off the others.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliSignal,
    ::testing::Values(SignalCase{"Term", CliProcess::kPlainLine, SIGTERM, false},
                      SignalCase{"Hangup", CliProcess::kPlainLine, SIGHUP, false},
                      SignalCase{"HangupUnderNohup", "exec nohup \"$0\" \"$@\" 2>\"$ERR\"", SIGHUP, true},
                      SignalCase{"InterruptWithHangupIgnored", "trap '' HUP; exec \"$0\" \"$@\" 2>\"$ERR\"", SIGINT,
                                 false}),
    [](const auto& test) { return std::string(test.param.what); });
