#pragma once
// The console front end's event loop. A console program has no window events: its events are the
// datagrams of its UDP endpoint and the wake-ups of its other threads (WakeSynchronizeWaiters),
// and this pump runs them on the main thread. Between events it sleeps; it never polls.
//
// Unlike the window, the console's endpoint calls its handler on the listener thread
// (ThreadedEvent), and that handler, Arrived(), touches nothing but this pump's queue: it stamps
// the datagram with when it came and queues it, and the main thread hands it to the program's
// handler in order, many at a time. So a datagram costs the listener no wait for the main thread,
// and the main thread is woken once for all that came while it slept, or not at all while it is
// idle (IdleUntil). When the queue is full, the listener hands it over synchronously and waits, as
// the window's listener does, so nothing is lost and a flood cannot grow it.
#include "CliReport.h"
#include "LinkCheck.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class TStream;
class TIdSocketHandle;

namespace cli {

// A datagram as the listener took it off the endpoint. heard.time is when it came, as is `arrived`.
struct ArrivedDatagram {
    HeardDatagram heard;
    uint32_t interfaceIndex = 0; // the interface it arrived on (0: unknown)
    std::chrono::steady_clock::time_point arrived;
};

class ConsolePump final : public IEventPump {
public:
    using Clock = std::chrono::steady_clock;
    using Handler = std::function<void(ArrivedDatagram& datagram)>;

    // While idle, the main thread is woken once this many datagrams wait, or this many bytes of
    // them: a segment's census (a kilobyte or so a host) waits, large datagrams do not pile up.
    static constexpr size_t kIdleWakeAt = 128;
    static constexpr size_t kIdleWakeBytes = 256 * 1024;
    // Past this many (or bytes) the listener hands the queue over and waits for the main thread.
    static constexpr size_t kMostQueued = 1024;
    static constexpr size_t kMostQueuedBytes = 4 * 1024 * 1024;

    // `handler` runs on the main thread, once per datagram, in the order they came. It must not
    // run this pump itself.
    explicit ConsolePump(Handler handler) : m_handler(std::move(handler)) {}

    // The endpoint's OnUDPRead, on its listener thread: queues a copy of the datagram.
    void Arrived(TStream& data, const TIdSocketHandle& from);

    // One pass of the window's check: a sleep, during which datagrams are handled as they arrive.
    void Sleep(uint32_t milliseconds) override;
    // Handles what has come so far.
    void ProcessMessages() override;
    // A pass that may end at the echo: datagrams are handled the moment they arrive.
    void ProcessMessagesFor(uint32_t milliseconds, const std::function<bool()>& done) override;

    // Handles datagrams as they arrive until `deadline`, or until `stop()` holds after a wake-up.
    void RunUntil(Clock::time_point deadline, const std::function<bool()>& stop);
    // The same for a time when nothing needs a datagram at once: they wait (stamped with when they
    // came) until `deadline`, `stop()` or kIdleWakeAt of them, and are handled together.
    void IdleUntil(Clock::time_point deadline, const std::function<bool()>& stop);

private:
    // Waits until `deadline` or `stop()`, handling the queue whenever it is due.
    void Run(Clock::time_point deadline, const std::function<bool()>& stop, bool prompt);
    // The main thread should take the queue now.
    bool Due();
    // On the main thread: hands on every datagram queued by now.
    void Deliver();

    Handler m_handler;
    // Listener and main thread share only these, under m_mutex.
    std::mutex m_mutex;
    std::vector<ArrivedDatagram> m_queue;
    size_t m_queuedBytes = 0; // the queued datagrams' bytes
    bool m_prompt = true; // the main thread waits for the next datagram (false while idle)
    std::vector<ArrivedDatagram> m_taken; // main thread only: the batch being handed on
};

} // namespace cli
