// What a listen and a watch do when the pipe they write to stalls: never read at all (standard
// output and error on it alike), drained slowly but steadily, left non-blocking by the caller, or
// abandoned half way through the report. The test holds the pipe's read end (OutputPipe).
#include "CliLabSupport.h"
#include "LabFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using lab::LabFixture;
using nlohmann::json;
using namespace clilab;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBothIntoPipe = "exec \"$0\" \"$@\" >&\"$PIPE\" 2>&1";
constexpr const char* kOutputIntoPipe = "exec \"$0\" \"$@\" >&\"$PIPE\" 2>\"$ERR\"";

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

struct StalledCase {
    const char* what;
    std::vector<std::string> args;
    bool watch; // ended by SIGTERM once its first check has had its say, with the cable out
};

void PrintTo(const StalledCase& c, std::ostream* os)
{
    *os << c.what;
}

class CliStalledPipe : public LabFixture, public ::testing::WithParamInterface<StalledCase> {};

// A listen's (or a watch's) JSON report of 64 datagrams of 8 KiB that escape to four characters
// a byte: about 3.5 MB, far more than a pipe holds.
class BigReport {
public:
    static constexpr size_t kDatagram = 8192;

    explicit BigReport(lab::Lab& lab) : m_peer(lab) {}
    // Sends enough for the report to keep its 64 datagrams (a few may be lost on the way).
    void Send()
    {
        for (int i = 0; i < 100; ++i) {
            m_peer.SendToA(std::string(kDatagram, '\xff'));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    Peer m_peer;
};

} // namespace

TEST_P(CliStalledPipe, OnePipeNobodyReadsForOutputAndErrorHoldsNeitherTheDeadlineNorTheInterrupt)
{
    const StalledCase& c = GetParam();
    TempFile base;
    const std::string prom = base.Path() + ".prom";
    std::vector<std::string> args = c.args;
    if (c.watch) {
        args.insert(args.end(), {"--textfile", prom});
        TheLab().Unplug("a"); // every check has a reason for standard error
    }
    OutputPipe pipe;
    pipe.Fill();
    CliProcess a(TheLab(), "a", args, kBothIntoPipe, pipe.Env());
    pipe.CloseWriteEnd();
    WaitUntilBound(TheLab(), "a");
    if (c.watch) {
        // The metrics come after the check's reasons and its line: the watch went past them.
        ASSERT_TRUE(WaitFor([&] { return Exists(prom); })) << "the first check's output held the watch";
        a.Signal(SIGTERM);
    }
    const Clock::time_point end = Clock::now();
    const CliRun r = a.Wait();
    // A second without progress after the deadline or the signal; the cap alone would be 10 s.
    EXPECT_LT(Clock::now() - end, std::chrono::seconds(8));
    EXPECT_EQ(r.code, 3) << "the report could not be written";
    EXPECT_FALSE(Exists(prom));
    EXPECT_FALSE(TheLab().RunIn("a", [] { return PortBound(kPort); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, CliStalledPipe,
                         ::testing::Values(StalledCase{"Listen", {"--listen", "1", "--format", "ndjson"}, false},
                                           StalledCase{"Watch", {"--watch", "2"}, true}),
                         [](const auto& test) { return std::string(test.param.what); });

namespace {

struct SlowReaderCase {
    const char* what;
    bool nonBlocking;
};

void PrintTo(const SlowReaderCase& c, std::ostream* os)
{
    *os << c.what;
}

class CliSlowReader : public LabFixture, public ::testing::WithParamInterface<SlowReaderCase> {};

} // namespace

TEST_P(CliSlowReader, GetsTheWholeReportThoughItTakesSecondsAndExit0)
{
    OutputPipe pipe(GetParam().nonBlocking);
    CliProcess a(TheLab(), "a", {"--listen", "1", "--json"}, kOutputIntoPipe, pipe.Env());
    pipe.CloseWriteEnd();
    WaitUntilBound(TheLab(), "a");
    BigReport(TheLab()).Send();
    // 16 KiB every 10 ms: about 1.6 MB/s, so the report takes a few seconds, with never a
    // second's pause.
    std::string out;
    for (std::string piece; !(piece = pipe.Read(16384)).empty();) {
        out += piece;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const CliRun r = a.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_GT(out.size(), 3'000'000u);
    const json report = json::parse(out);
    EXPECT_EQ(report.at("heard").size(), 64u);
    EXPECT_EQ(report["heard"][63].at("size"), BigReport::kDatagram);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliSlowReader,
                         ::testing::Values(SlowReaderCase{"Blocking", false}, SlowReaderCase{"NonBlocking", true}),
                         [](const auto& test) { return std::string(test.param.what); });

using CliStoppedReader = LabFixture;

TEST_F(CliStoppedReader, AReaderThatStopsHalfWayGetsExit3WithinTheNoProgressLimit)
{
    OutputPipe pipe;
    CliProcess a(TheLab(), "a", {"--listen", "1", "--json"}, kOutputIntoPipe, pipe.Env());
    pipe.CloseWriteEnd();
    WaitUntilBound(TheLab(), "a");
    BigReport(TheLab()).Send();
    size_t read = 0;
    while (read < 256 * 1024)
        read += pipe.Read(16384).size();
    const Clock::time_point stopped = Clock::now();
    const CliRun r = a.Wait();
    // About a second after the reader stopped; the cap would be about ten.
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(6));
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "plugcheck-cli: write error: standard output took nothing for 1 s\n");
}
