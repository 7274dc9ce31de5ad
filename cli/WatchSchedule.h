#pragma once
// When a watch's checks run: one in each slot of the interval, counted from the first check. A
// check that ends after the next slot has begun (a stalled machine, a flood on the main thread)
// skips every slot that began meanwhile: a late check is skipped, not caught up in a burst, and
// the count of skipped slots is kept, so that checks run plus checks skipped account for every
// slot of the watch's time.
#include <chrono>
#include <cstdint>

namespace cli {

class WatchSchedule {
public:
    using Clock = std::chrono::steady_clock;

    WatchSchedule(Clock::time_point first, Clock::duration interval) : m_next(first), m_interval(interval) {}

    // After a check that ended at `now`: the start of the next slot to run, which is never
    // before `now`; the slots that began before `now` are skipped and counted.
    Clock::time_point Next(Clock::time_point now);
    uint64_t Skipped() const { return m_skipped; }

private:
    Clock::time_point m_next; // the slot of the check that ran last, until Next()
    Clock::duration m_interval;
    uint64_t m_skipped = 0;
};

// When a check that a client of the watch asked for may start, given when the watch's last check
// started and when its next one does: a second after the last at the earliest, and only where
// it ends before the next one (a check takes a second); otherwise `next`, whose check answers it.
WatchSchedule::Clock::time_point AskedCheckStart(WatchSchedule::Clock::time_point now,
                                                 WatchSchedule::Clock::time_point lastStart,
                                                 WatchSchedule::Clock::time_point next);

} // namespace cli
