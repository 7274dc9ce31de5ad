/*
 * Runs an OutputWriter against a MemoryChannel and checks what reaches the channel and what Finish
 * reports. Text is queued by Put, which is kept even over the queue's limit, or by Offer, which
 * can be refused. A thread of the writer's passes it on, unless the writer was made to write at
 * Finish. Finish then waits for the rest and the close, or gives up at one of its limits. The
 * channel is shared by pointer because that thread can outlive the writer.
 */
#include "output/OutputWriter.h"

#include "MemoryChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using cli::OutputWriter;
using cli::WriteOutcome;

TEST(OutputWriter, WritesEverythingInOrderThenClosesAndSaysSo)
{
    auto channel = std::make_shared<MemoryChannel>();
    OutputWriter writer(channel);
    EXPECT_TRUE(writer.Offer("one\n"));
    writer.Put("two\n");
    // An empty text counts as accepted and adds nothing to the output.
    EXPECT_TRUE(writer.Offer(""));
    const WriteOutcome outcome = writer.Finish();
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(channel->Text(), "one\ntwo\n");
    EXPECT_TRUE(channel->Closed());
}

// A close can fail after every write went well, so it too has to make the outcome a failure, with
// the channel's own reason.
TEST(OutputWriter, AFailedWriteOrCloseIsTheOutcomeAndTellsTheWaiterAtOnce)
{
    struct Case {
        const char* what;
        bool failClose;
    };
    for (const Case c : {Case{"write", false}, Case{"close", true}}) {
        SCOPED_TRACE(c.what);
        auto channel = std::make_shared<MemoryChannel>();
        if (c.failClose)
            channel->FailClose("Input/output error");
        else
            channel->FailWrites("No space left on device");
        // Atomic because the callback can run on the writer's thread, and declared before the
        // writer so that it outlives it.
        std::atomic<int> told{0};
        OutputWriter writer(channel, [&] { ++told; });
        writer.Put("verdict\n");
        const WriteOutcome outcome = writer.Finish();
        EXPECT_FALSE(outcome.written);
        EXPECT_EQ(outcome.error, c.failClose ? "Input/output error" : "No space left on device");
        EXPECT_TRUE(writer.Failed());
        EXPECT_EQ(told, 1);
    }
}

TEST(OutputWriter, AfterAFailedWriteNothingMoreIsQueued)
{
    auto channel = std::make_shared<MemoryChannel>();
    // The first write goes through and the second fails.
    channel->FailWrites("Broken pipe", 1);
    OutputWriter writer(channel);
    writer.Put("first\n");
    writer.Put("second\n");
    // The two texts must arrive as two writes; joined into one, they would leave this waiting
    // without end.
    channel->WaitForWrites(2);
    const WriteOutcome outcome = writer.Finish();
    EXPECT_EQ(outcome.error, "Broken pipe");
    EXPECT_FALSE(writer.Offer("third\n"));
    EXPECT_EQ(channel->Text(), "first\n");
}

TEST(OutputWriter, WhenTheReaderLagsLinesThatDoNotFitAreDroppedAndCountedButReportsAreKept)
{
    auto channel = std::make_shared<MemoryChannel>();
    channel->Hold(true);
    OutputWriter writer(channel, {}, 10);
    EXPECT_TRUE(writer.Offer("first\n")); // taken by the thread, which then blocks in the write
    // Until the thread has taken "first", its 6 bytes would count against the limit of 10 and the
    // next 6 would be refused.
    channel->WaitForWrites(1);
    EXPECT_TRUE(writer.Offer("12345\n"));  // 6 of 10 bytes queued
    EXPECT_FALSE(writer.Offer("67890\n")); // would make 12
    EXPECT_FALSE(writer.Offer("abcde\n"));
    writer.Put("summary\n"); // over the limit, kept all the same
    EXPECT_EQ(writer.Dropped(), 2u);
    channel->Hold(false);
    const WriteOutcome outcome = writer.Finish();
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.dropped, 2u);
    EXPECT_EQ(channel->Text(), "first\n12345\nsummary\n");
}

namespace {

using Clock = std::chrono::steady_clock;

// The clock starts here, so call this right at Finish. `noProgress` bounds a single pause, while
// `cap` becomes a fixed end for the whole wait.
cli::FinishLimits Limits(std::chrono::milliseconds noProgress, std::chrono::milliseconds cap)
{
    const Clock::time_point now = Clock::now();
    return {now, noProgress, now + cap};
}

// Waits (with a watchdog) until the writer's thread, left behind by Finish, has ended: it is the
// last holder of the channel besides the test.
bool ThreadLetGo(const std::shared_ptr<MemoryChannel>& channel)
{
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
    // The test's own pointer accounts for one. Callers end the writer's scope first, so that only
    // its thread can keep the count higher.
    while (channel.use_count() > 1) {
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(OutputWriter, WritesGoToTheChannelAPageAtMostSoThatProgressShowsBetweenThem)
{
    auto channel = std::make_shared<MemoryChannel>();
    OutputWriter writer(channel);
    const std::string big(10000, 'x'), line(OutputWriter::kWriteBytes - 1, 'y');
    writer.Put(big);
    writer.Put(line + "\n");
    EXPECT_TRUE(writer.Finish().written);
    EXPECT_EQ(channel->Text(), big + line + "\n");
    // Equal, not merely at most: no write went over the limit and at least one filled it.
    EXPECT_EQ(channel->LargestWrite(), OutputWriter::kWriteBytes);
}

TEST(OutputWriter, AReaderThatKeepsTakingBytesGetsEverythingThoughItTakesLongerThanTheNoProgressLimit)
{
    auto channel = std::make_shared<MemoryChannel>();
    channel->SlowDown(std::chrono::milliseconds(5));
    OutputWriter writer(channel);
    const std::string report(120 * OutputWriter::kWriteBytes, 'r'); // 120 writes of 5 ms
    writer.Put(report);
    // The 120 writes need at least 600 ms, three times this limit, but each pause is only about 5
    // ms. The wait has to start afresh with every write.
    const auto noProgress = std::chrono::milliseconds(200);
    const Clock::time_point start = Clock::now();
    const WriteOutcome outcome = writer.Finish(Limits(noProgress, std::chrono::minutes(1)));
    EXPECT_GT(Clock::now() - start, noProgress) << "the limit is on a pause, not on the whole report";
    EXPECT_TRUE(outcome.written) << outcome.error;
    EXPECT_EQ(outcome.timeout, cli::WriteTimeout::None);
    EXPECT_EQ(channel->Text().size(), report.size());
}

TEST(OutputWriter, AReaderThatStopsEndsTheWaitAndTheThreadLeftBehindTellsNobody)
{
    auto channel = std::make_shared<MemoryChannel>();
    channel->Hold(true);
    std::atomic<int> told{0};
    {
        OutputWriter writer(channel, [&] { ++told; });
        writer.Put("report\n");
        channel->WaitForWrites(1);
        // The write is already blocked, so 50 ms pass without progress long before the cap of a
        // minute.
        const WriteOutcome outcome = writer.Finish(Limits(std::chrono::milliseconds(50), std::chrono::minutes(1)));
        EXPECT_FALSE(outcome.written);
        EXPECT_EQ(outcome.timeout, cli::WriteTimeout::NoProgress);
        EXPECT_EQ(outcome.error, "");
    }
    // The abandoned write fails now: the process would be on its way out, so nobody is woken.
    channel->FailWrites("Broken pipe");
    // Let go only after the failure is set: the blocked write looks for it on waking and would
    // otherwise succeed.
    channel->Hold(false);
    // `told` proves something only once the thread has ended; before that, zero could just mean
    // not yet.
    ASSERT_TRUE(ThreadLetGo(channel));
    EXPECT_EQ(told, 0);
}

TEST(OutputWriter, AReaderThatKeepsTakingBytesIsCutOffAtTheCap)
{
    auto channel = std::make_shared<MemoryChannel>();
    channel->SlowDown(std::chrono::milliseconds(5));
    {
        OutputWriter writer(channel);
        writer.Put(std::string(1000 * OutputWriter::kWriteBytes, 'r')); // 5 s of writes
        // With 5 s of writes and 30 s allowed for a pause, only the cap of 100 ms can end this
        // wait.
        const WriteOutcome outcome = writer.Finish(Limits(std::chrono::seconds(30), std::chrono::milliseconds(100)));
        EXPECT_FALSE(outcome.written);
        EXPECT_EQ(outcome.timeout, cli::WriteTimeout::Cap);
    }
    channel->FailWrites("Broken pipe"); // ends the thread left behind
    ASSERT_TRUE(ThreadLetGo(channel));
}

TEST(OutputWriter, AWriterThatWritesAtFinishWritesNothingBeforeItAndReportsFailuresTheSameWay)
{
    auto channel = std::make_shared<MemoryChannel>();
    OutputWriter writer(channel, OutputWriter::WriteAtFinish{});
    writer.Put("verdict\n");
    EXPECT_TRUE(writer.Offer("more\n"));
    EXPECT_EQ(channel->Text(), ""); // no thread of its own: nothing moves until Finish
    const WriteOutcome outcome = writer.Finish();
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(channel->Text(), "verdict\nmore\n");
    EXPECT_TRUE(channel->Closed());

    auto full = std::make_shared<MemoryChannel>();
    full->FailWrites("No space left on device");
    OutputWriter failing(full, OutputWriter::WriteAtFinish{});
    failing.Put("verdict\n");
    const WriteOutcome failed = failing.Finish();
    EXPECT_FALSE(failed.written);
    EXPECT_EQ(failed.error, "No space left on device");
    EXPECT_TRUE(failing.Failed());
}
