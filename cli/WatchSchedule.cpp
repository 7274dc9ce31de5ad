#include "WatchSchedule.h"

#include <algorithm>

namespace cli {

WatchSchedule::Clock::time_point WatchSchedule::Next(Clock::time_point now)
{
    m_next += m_interval;
    if (m_next < now) {
        // Every slot that began before now, rounded up: the next one to run begins at or after now.
        const Clock::rep late = (now - m_next + m_interval - Clock::duration(1)) / m_interval;
        m_skipped += static_cast<uint64_t>(late);
        m_next += m_interval * late;
    }
    return m_next;
}

WatchSchedule::Clock::time_point AskedCheckStart(WatchSchedule::Clock::time_point now,
                                                 WatchSchedule::Clock::time_point lastStart,
                                                 WatchSchedule::Clock::time_point next)
{
    const auto start = std::max(now, lastStart + std::chrono::seconds(1));
    return next - start >= std::chrono::milliseconds(1500) ? start : next;
}

} // namespace cli
