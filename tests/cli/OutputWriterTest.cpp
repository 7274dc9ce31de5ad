#include "output/OutputWriter.h"

#include "MemoryChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

using cli::OutputWriter;
using cli::WriteOutcome;

TEST(OutputWriter, WritesEverythingInOrderThenClosesAndSaysSo)
{
    auto channel = std::make_shared<MemoryChannel>();
    OutputWriter writer(channel);
    EXPECT_TRUE(writer.Offer("one\n"));
    writer.Put("two\n");
    EXPECT_TRUE(writer.Offer(""));
    const WriteOutcome outcome = writer.Finish();
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(channel->Text(), "one\ntwo\n");
    EXPECT_TRUE(channel->Closed());
}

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
    channel->FailWrites("Broken pipe", 1);
    OutputWriter writer(channel);
    writer.Put("first\n");
    writer.Put("second\n");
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

TEST(OutputWriter, FinishGivesUpAtItsDeadlineWhenTheWriteStaysBlocked)
{
    auto channel = std::make_shared<MemoryChannel>();
    channel->Hold(true);
    {
        OutputWriter writer(channel);
        writer.Put("report\n");
        channel->WaitForWrites(1);
        const WriteOutcome outcome = writer.Finish(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        EXPECT_FALSE(outcome.written);
        EXPECT_EQ(outcome.error, "standard output did not take the report in time");
    }
    channel->Hold(false); // the abandoned thread finishes its write and ends on its own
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
