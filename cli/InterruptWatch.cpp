#include "InterruptWatch.h"

#include "rtl/Synchronize.h"

#include <cstdlib>

namespace cli {

void OnInterrupt(InterruptWatch& watch)
{
    if (watch.m_reportDone)
        return; // too late to change anything: the report is out and the exit code decided
    if (watch.m_interrupted.exchange(true))
        std::_Exit(130); // the second one: the user means it
    WakeSynchronizeWaiters();
}

} // namespace cli
