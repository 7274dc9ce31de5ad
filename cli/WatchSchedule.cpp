#include "WatchSchedule.h"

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

} // namespace cli
