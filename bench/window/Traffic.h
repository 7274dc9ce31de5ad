#pragma once
// What host b sends in the hand-over measurements. Both run on a thread of their own inside
// host b (the caller moves it there) and send to host a's port 4000.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace bench {

// Counts the datagrams a receiver has handled, so that a paced sender can wait for each one.
class Handled {
public:
    void Add()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        m_cv.notify_all();
    }
    long Count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    // Waits until at least `count` are handled or `ms` milliseconds have passed.
    bool WaitFor(long count, int ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    long m_count = 0;
};

// One timed datagram at a time: sends, waits until the receiver has handled it (or 200 ms have
// passed: lost), then rests 0.3..1 ms so that the receiver is idle again before the next.
// Returns the number of datagrams that were lost.
long SendPaced(long count, size_t size, Handled& handled);

// `count` datagrams of random sizes 0..9000 (some longer than the receive buffer), as fast as the
// socket takes them; then waits until the receiver has handled nothing for 300 ms.
void SendFlood(long count, Handled& handled);

// Datagrams of random sizes 0..9000 at `perSecond` (0: as fast as the socket takes them), in
// batches each millisecond, until `stop` is set. Returns how many were sent.
long SendAtRate(long perSecond, const std::atomic<bool>& stop);

} // namespace bench
