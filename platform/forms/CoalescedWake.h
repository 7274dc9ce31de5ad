#pragma once
// At most one wake-up message on its way to the UI thread at a time: one is enough, since it runs
// every hand-over queued until then. For backends whose wake-up is a posted message.
#include <atomic>

namespace forms {

class CoalescedWake {
public:
    // Any thread. Posts (`post()` returns whether the message was queued) unless a wake-up is
    // already on its way. A post that fails leaves none on its way, so the next request tries again.
    template <class Post>
    void Request(Post&& post)
    {
        if (!m_pending.exchange(true) && !post())
            m_pending = false;
    }

    // UI thread, when the wake-up arrives and before it runs the hand-overs: a request after this
    // point posts again.
    void Arrived() { m_pending = false; }

private:
    std::atomic<bool> m_pending{false};
};

} // namespace forms
