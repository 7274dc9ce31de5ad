#include "ConsolePump.h"

#include "rtl/Synchronize.h"

namespace cli {

void ConsolePump::Sleep(uint32_t milliseconds)
{
    // Hand-overs run as they arrive rather than after the pass: the verdict is the same, and the
    // time a datagram is stamped with is when it came, not when the pass ended.
    WaitWhileSynchronizingUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds),
                                [] { return false; });
}

void ConsolePump::ProcessMessages()
{
    CheckSynchronize();
}

void ConsolePump::ProcessMessagesFor(uint32_t milliseconds, const std::function<bool()>& done)
{
    WaitWhileSynchronizingUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds), done);
}

void ConsolePump::RunUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop)
{
    WaitWhileSynchronizingUntil(deadline, stop);
}

} // namespace cli
