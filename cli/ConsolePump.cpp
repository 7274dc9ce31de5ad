#include "ConsolePump.h"

#include "rtl/Stream.h"
#include "rtl/Synchronize.h"
#include "udp/IdSocketHandle.h"

namespace cli {

void ConsolePump::Arrived(TStream& data, const TIdSocketHandle& from)
{
    // The listener thread: the binding's sender is this datagram's only while the handler runs,
    // and the time is taken here, since the main thread may see the datagram much later.
    ArrivedDatagram d;
    d.arrived = Clock::now();
    d.heard.time = WallClock::now();
    d.heard.address = from.PeerIP();
    d.heard.port = from.PeerPort();
    d.interfaceIndex = from.InterfaceIndex();
    d.heard.bytes.resize(static_cast<size_t>(data.Size()));
    data.SetPosition(0);
    data.ReadBuffer(d.heard.bytes.data(), static_cast<int64_t>(d.heard.bytes.size()));
    const size_t size = d.heard.bytes.size();
    size_t queued = 0, bytes = 0;
    bool prompt = true;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(d));
        queued = m_queue.size();
        bytes = m_queuedBytes += size;
        prompt = m_prompt;
    }
    // The main thread is told only when the queue becomes due: it takes all that waits by then.
    if (queued >= kMostQueued || bytes >= kMostQueuedBytes)
        Synchronize([this] { Deliver(); });
    else if (prompt ? queued == 1 : queued == kIdleWakeAt || (bytes >= kIdleWakeBytes && bytes - size < kIdleWakeBytes))
        WakeSynchronizeWaiters();
}

bool ConsolePump::Due()
{
    std::lock_guard lock(m_mutex);
    return m_prompt ? !m_queue.empty() : m_queue.size() >= kIdleWakeAt || m_queuedBytes >= kIdleWakeBytes;
}

void ConsolePump::Deliver()
{
    {
        std::lock_guard lock(m_mutex);
        m_taken.swap(m_queue); // m_taken is empty here, and the queue keeps its room
        m_queuedBytes = 0;
    }
    for (ArrivedDatagram& d : m_taken) {
        try {
            m_handler(d);
        } catch (...) {
            // What the handler raises concerns that datagram only, as on the listener.
        }
    }
    m_taken.clear();
}

void ConsolePump::Run(Clock::time_point deadline, const std::function<bool()>& stop, bool prompt)
{
    {
        std::lock_guard lock(m_mutex);
        m_prompt = prompt;
    }
    // A wake-up is either a due queue or a stop; the predicate reads both, so none is missed.
    for (;;) {
        const bool woken = WaitWhileSynchronizingUntil(deadline, [&] { return Due() || stop(); });
        Deliver();
        if (!woken || stop())
            break;
    }
    std::lock_guard lock(m_mutex);
    m_prompt = true;
}

void ConsolePump::Sleep(uint32_t milliseconds)
{
    // Datagrams are handled as they arrive rather than after the pass: the verdict is the same,
    // and the time they are stamped with is when they came in either case.
    Run(Clock::now() + std::chrono::milliseconds(milliseconds), [] { return false; }, true);
}

void ConsolePump::ProcessMessages()
{
    CheckSynchronize();
    Deliver();
}

void ConsolePump::ProcessMessagesFor(uint32_t milliseconds, const std::function<bool()>& done)
{
    Run(Clock::now() + std::chrono::milliseconds(milliseconds), done, true);
}

void ConsolePump::RunUntil(Clock::time_point deadline, const std::function<bool()>& stop)
{
    Run(deadline, stop, true);
}

void ConsolePump::IdleUntil(Clock::time_point deadline, const std::function<bool()>& stop)
{
    Run(deadline, stop, false);
}

} // namespace cli
