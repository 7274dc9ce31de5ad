#include "ConsolePump.h"

#include "os/Kernel32.h"
#include "rtl/Synchronize.h"

namespace cli {

void ConsolePump::Sleep(uint32_t milliseconds)
{
    os::Sleep(milliseconds);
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
