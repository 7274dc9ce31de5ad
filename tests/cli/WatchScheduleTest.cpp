/*
 * Checks the timing arithmetic of the watch with time points computed from a fixed start, so
 * nothing sleeps or depends on the real clock. Next takes the moment a check ended and gives the
 * slot for the following one, while Skipped keeps the running total of slots passed over.
 * AskedCheckStart places an extra check between the last start and the next planned one.
 */
#include "WatchSchedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using cli::WatchSchedule;
using namespace std::chrono_literals;

namespace {

const WatchSchedule::Clock::time_point kStart{1000s};

} // namespace

TEST(WatchSchedule, AChecksEndDecidesTheNextSlotAndTheSlotsSkipped)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds checkEnds; // after the start of its own slot (the first, at kStart)
        std::chrono::milliseconds next;      // the next check's start, after kStart
        uint64_t skipped;
    };
    // An end exactly on a slot takes that slot. Ending at 7500 ms passes the slots at 2000, 4000
    // and 6000, so the next is 8000 with 3 skipped; ending at 6000 passes only two.
    for (const Case& c : {
             Case{"in time", 1000ms, 2000ms, 0},
             Case{"at once (cable out)", 0ms, 2000ms, 0},
             Case{"just before the next slot", 1999ms, 2000ms, 0},
             Case{"as the next slot begins: it still runs", 2000ms, 2000ms, 0},
             Case{"a moment into the next slot", 2001ms, 4000ms, 1},
             Case{"past three slots", 7500ms, 8000ms, 3},
             Case{"exactly at a later slot", 6000ms, 6000ms, 2},
         }) {
        SCOPED_TRACE(c.what);
        WatchSchedule schedule(kStart, 2s);
        EXPECT_EQ(schedule.Next(kStart + c.checkEnds), kStart + c.next);
        EXPECT_EQ(schedule.Skipped(), c.skipped);
    }
}

TEST(WatchSchedule, OverAWatchEverySlotIsRunOrSkippedAndNoneTwice)
{
    // Checks of 1 s on a 2 s grid; three of them stall, ending 1.5 s past the next slot's start
    // (one slot skipped), 0.5 s past it (one) and 8 s past it (four).
    WatchSchedule schedule(kStart, 2s);
    WatchSchedule::Clock::time_point slot = kStart;
    uint64_t run = 0;
    for (const auto stall : std::vector<std::chrono::milliseconds>{0ms, 2500ms, 0ms, 1500ms, 0ms, 9000ms, 0ms, 0ms}) {
        ++run;
        const auto next = schedule.Next(slot + 1s + stall);
        EXPECT_GE(next, slot + 1s + stall) << "never a slot in the past: no catching up";
        EXPECT_EQ((next - kStart) % 2s, 0s) << "the slots keep their grid";
        slot = next;
    }
    EXPECT_EQ(schedule.Skipped(), 1u + 1u + 4u);
    // The steps are 2, 4, 2, 4, 2, 10, 2 and 2 s, 28 s in all: 14 slots, of which 8 ran and 6 were
    // skipped.
    EXPECT_EQ(run + schedule.Skipped(), static_cast<uint64_t>((slot - kStart) / 2s)) << "every slot before the next one";
}

TEST(AskedCheckStart, ASecondApartAndNeverIntoTheWatchsNextCheck)
{
    using cli::AskedCheckStart;
    const auto t = [](std::chrono::milliseconds ms) { return kStart + ms; };
    struct Case {
        const char* what;
        std::chrono::milliseconds now, lastStart, next, start;
    };
    // The start is now or one second after the last start, whichever is later, but the next
    // check's own start if that leaves less than 1.5 s before it. In the last case 900 + 1000
    // gives 1900 ms, only 1100 before 3000, so the answer is 3000.
    for (const Case& c : {
             Case{"well between two checks: at once", 5000ms, 0ms, 30000ms, 5000ms},
             Case{"within a second of the last: a second after it", 1200ms, 1000ms, 30000ms, 2000ms},
             Case{"the next check a second and a half away: now", 28500ms, 0ms, 30000ms, 28500ms},
             Case{"closer: the next check answers", 28501ms, 0ms, 30000ms, 30000ms},
             Case{"held back by the second into the next check's way", 1000ms, 900ms, 3000ms, 3000ms},
         })
        EXPECT_EQ(AskedCheckStart(t(c.now), t(c.lastStart), t(c.next)), t(c.start)) << c.what;
}
