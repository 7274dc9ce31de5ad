/*
 * Stops a server at the hardest moment, when its listener thread is blocked until the main thread
 * runs a queued hand-over. The fixture brings this about by waiting on a wake-up signal, which
 * runs no hand-overs, instead of on the log, which does. Each test then deactivates or destroys
 * the server and checks that the datagram was still delivered and the port freed.
 */
#include "udp/IdUDPServer.h"

#include "LabFixture.h"
#include "ReceivedLog.h"
#include "UdpProbes.h"
#include "Watchdog.h"
#include "rtl/Synchronize.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Counts the listener's calls to wake the main thread: each means a hand-over is queued and the
// listener is blocked until the main thread runs it.
class HandOverSignal {
public:
    // The callback captures `this`, so the destructor replaces it with an empty one before the
    // object goes away.
    HandOverSignal() { SetWakeMainThread([this] { Queued(); }); }
    ~HandOverSignal() { SetWakeMainThread({}); }

    bool WaitForQueued(int count)
    {
        std::unique_lock lock(m_mutex);
        // The count is kept under the mutex, so a wake-up that came before this call is not
        // missed. The result is false when the watchdog time passes first.
        return m_cv.wait_for(lock, ReceivedLog::kWatchdog, [&] { return m_queued >= count; });
    }

private:
    void Queued()
    {
        std::lock_guard lock(m_mutex);
        ++m_queued;
        m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_queued = 0;
};

class UdpDeactivate : public lab::LabFixture {
protected:
    // A server in host a whose listener holds one datagram, blocked in its hand-over.
    void ActivateWithAPendingHandOver(TIdUDPServer& server)
    {
        server.SetDefaultPort(kProbePort);
        server.SetOnUDPRead(m_log.Handler());
        TheLab().RunIn("a", [&] { server.SetActive(true); });
        TheLab().RunIn("b", [] { SendDatagram(lab::Lab::Address("a"), kProbePort, "pending"); });
        // From here on the main thread must not call WaitForCount(), which would run the hand-over
        // and leave nothing pending.
        ASSERT_TRUE(m_signal.WaitForQueued(1)) << "the listener never handed the datagram over";
        ASSERT_EQ(m_log.Count(), 0u) << "nothing may run the hand-over before deactivation";
    }

    HandOverSignal m_signal;
    ReceivedLog m_log;
};

} // namespace

TEST_F(UdpDeactivate, FinishesWhileTheListenerWaitsInAHandOverAndFreesThePortAtOnce)
{
    TIdUDPServer server(nullptr);
    ActivateWithAPendingHandOver(server);
    {
        // If deactivation only waited for the listener, each thread would wait for the other for
        // good; the watchdog is there for such a hang.
        lab::Watchdog watchdog(std::chrono::seconds(30), "SetActive(false) with a hand-over pending");
        server.SetActive(false);
    }
    EXPECT_FALSE(server.Active());
    ASSERT_EQ(m_log.Count(), 1u) << "deactivation runs the pending hand-over";
    EXPECT_EQ(m_log.Items().front().bytes, "pending");
    EXPECT_TRUE(TheLab().RunIn("a", [] { return PortIsFree(kProbePort); }));
}

TEST_F(UdpDeactivate, DestroyingTheServerDoesTheSame)
{
    {
        TIdUDPServer server(nullptr);
        ActivateWithAPendingHandOver(server);
        lab::Watchdog watchdog(std::chrono::seconds(30), "destroying a server with a hand-over pending");
    }
    // The log belongs to the fixture and outlives the server, so it can take the hand-over during
    // destruction and be read afterwards.
    EXPECT_EQ(m_log.Count(), 1u);
    EXPECT_TRUE(TheLab().RunIn("a", [] { return PortIsFree(kProbePort); }));
}
