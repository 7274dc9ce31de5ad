/*
 * Runs a thread that waits out the limit and aborts the process unless the destructor disarms it
 * first.
 */
#include "Watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace lab {

Watchdog::Watchdog(std::chrono::seconds limit, std::string what)
{
    m_thread = std::thread([this, limit, what = std::move(what)] {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before waiting, so a disarm that comes before the thread gets
        // here is not missed.
        if (!m_cv.wait_for(lock, limit, [this] { return m_disarmed; })) {
            std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::abort();
        }
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_disarmed = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

} // namespace lab
