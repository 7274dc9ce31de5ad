/*
 * Runs StreamedOutput over in-memory channels that can hold or fail their writes, to check what
 * reaches each stream and which exit code Finish returns. Reports go in through Out and reasons
 * through Err. The two streams differ when nobody reads: a stuck standard error costs only lines,
 * a stuck standard output changes the exit code.
 */
#include "output/StreamedOutput.h"

#include "MemoryChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using cli::ChannelErrorOutput;
using cli::StreamedOutput;

namespace {

struct Streams {
    std::shared_ptr<MemoryChannel> out = std::make_shared<MemoryChannel>();
    std::shared_ptr<MemoryChannel> errChannel = std::make_shared<MemoryChannel>();
    // Built from errChannel, so it has to stay declared after it: members are initialised in the
    // order of declaration.
    ChannelErrorOutput err{errChannel};
};

} // namespace

TEST(StreamedOutput, ReasonsGoOutInWholeLinesAfterTheReport)
{
    Streams s;
    StreamedOutput output(s.out, s.err, {});
    output.Err() << "plugcheck-cli: " << "the probe could not be sent";
    output.Err() << ": Network is unreachable\n";
    output.Out().Put("Socket Error or UnPlug\n");
    EXPECT_EQ(output.Finish(2), 2);
    EXPECT_EQ(s.out->Text(), "Socket Error or UnPlug\n");
    EXPECT_EQ(s.errChannel->Text(), "plugcheck-cli: the probe could not be sent: Network is unreachable\n");
    EXPECT_EQ(s.errChannel->Writes(), 1) << "one line, one write";
}

TEST(StreamedOutput, AStandardErrorNobodyReadsHoldsNothingAndChangesNoExitCodeAndItsDropsAreCounted)
{
    Streams s;
    s.errChannel->Hold(true);
    const std::string line(99, 'r');
    {
        StreamedOutput output(s.out, s.err, {});
        for (int i = 0; i < 2000; ++i) // three times the queue: never a wait
            output.Err() << line << "\n";
        output.Out().Put("Plug\n");
        EXPECT_EQ(output.Finish(0), 0);
        EXPECT_EQ(s.out->Text(), "Plug\n");
    }
    // The reader wakes up: what was kept comes out, then the count of what was not.
    s.errChannel->Hold(false);
    ASSERT_TRUE(s.errChannel->WaitForEnd(" lines dropped: standard error did not keep up\n"));
    const std::string text = s.errChannel->Text();
    // Each kept line takes 100 bytes with its newline, so the offset of the closing message gives
    // their number: at offset 65500, 655 lines were kept and 1345 must be reported dropped.
    const size_t kept = text.find("plugcheck-cli: ") / (line.size() + 1);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 2000u);
    EXPECT_EQ(text.substr(kept * (line.size() + 1)),
              "plugcheck-cli: " + std::to_string(2000 - kept) + " lines dropped: standard error did not keep up\n");
}

TEST(StreamedOutput, AStandardOutputThatTakesNothingIsExitCode3AndStandardErrorSaysSo)
{
    Streams s;
    s.out->Hold(true);
    {
        StreamedOutput output(s.out, s.err, {});
        output.Out().Put("report\n");
        s.out->WaitForWrites(1);
        EXPECT_EQ(output.Finish(0), 3);
    }
    EXPECT_EQ(s.errChannel->Text(), "plugcheck-cli: write error: standard output took nothing for 1 s\n");
    // Set before the hold is lifted, so that the released write meets the failure.
    s.out->FailWrites("Broken pipe"); // lets the thread left behind go
    s.out->Hold(false);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The count falls to 1 when the thread gives up its share of the channel; the time limit turns
    // a thread that never ends into a failed check instead of an endless loop.
    while (s.out.use_count() > 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(s.out.use_count(), 1);
}
