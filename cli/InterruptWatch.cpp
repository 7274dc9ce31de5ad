#include "InterruptWatch.h"

#include "output/ExitRemoval.h"
#include "rtl/Synchronize.h"

namespace cli {

void OnInterrupt(InterruptWatch& watch)
{
    if (watch.m_reportDone)
        return; // too late to change anything: the report is out and the exit code decided
    if (watch.m_interrupted.exchange(true))
        EndRemovingFiles(130); // the second one: the user means it, and gets no stale file
    WakeSynchronizeWaiters();
}

} // namespace cli
