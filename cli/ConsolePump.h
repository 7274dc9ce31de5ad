#pragma once
// The console front end's event loop. A console program has no window events: the only events
// are the UDP listener's hand-overs (Synchronize), and this pump runs them on the main thread.
// Between hand-overs it sleeps on the hand-over queue itself; it never polls.
#include "LinkCheck.h"

#include <chrono>

namespace cli {

class ConsolePump final : public IEventPump {
public:
    // One pass of the window's check: a sleep, during which hand-overs run as they arrive.
    void Sleep(uint32_t milliseconds) override;
    void ProcessMessages() override;
    // A pass that may end at the echo: hand-overs run the moment they arrive.
    void ProcessMessagesFor(uint32_t milliseconds, const std::function<bool()>& done) override;

    // Runs hand-overs as they arrive until `deadline`, or until `stop()` holds after a wake-up
    // (WakeSynchronizeWaiters).
    void RunUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop);
};

} // namespace cli
