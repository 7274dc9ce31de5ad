/*
 * Waits with a second thread as the clock: at the timeout it sets `expired` and wakes the waiting
 * thread, which then stops.
 */
#include "PumpUntil.h"

#include "rtl/Synchronize.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lab {

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    std::atomic<bool> expired{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::thread timer([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, timeout, [&] { return finished; })) {
            expired = true;
            WakeSynchronizeWaiters();
        }
    });
    WaitWhileSynchronizing([&] { return expired || done(); });
    {
        std::lock_guard lock(mutex);
        // Changed under the mutex so that the timer cannot miss it between its check and its
        // sleep; join() then returns early.
        finished = true;
    }
    cv.notify_all();
    timer.join();
    return done();
}

} // namespace lab
