// Windows: a console control handler, which the system runs on a thread of its own. After a
// close event the system ends the process as soon as the handler returns (or after about five
// seconds), so the handler waits for the report before it returns; when the report is not out
// in time, it removes the metrics file and ends the process itself, before the system does.
// The handler reaches the watch only under a lock, and the watch's destructor waits until no
// handler is inside. The handler stays installed once the watch has gone, so that a late event
// cannot end the process with the system's exit code instead of the program's.
#include "InterruptWatch.h"

#include "output/ExitRemoval.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cli {
namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    InterruptWatch* watch = nullptr;
    bool installed = false;
    bool reportDone = false;
    int inside = 0; // handlers running now
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry; // never destroyed: a late handler may still look
    return *registry;
}

// Below the system's limit for a close event, so the process ends through its own exit.
constexpr auto kReportWait = std::chrono::milliseconds(4500);

BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    Registry& r = TheRegistry();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (!r.watch) {
        // The watch has gone and the program is ending with its exit code decided. Ctrl+C and
        // Ctrl+Break are swallowed; a close event is held, since the system ends the process
        // the moment this returns, until the process's own exit ends this thread.
        if (event == CTRL_CLOSE_EVENT)
            r.changed.wait(lock, [] { return false; });
        return TRUE;
    }
    ++r.inside;
    InterruptWatch* watch = r.watch;
    lock.unlock();
    OnInterrupt(*watch); // the destructor waits for `inside` to drop, so the watch is still there
    lock.lock();
    const bool done = r.changed.wait_for(lock, kReportWait, [&] { return r.reportDone || !r.watch; });
    if (!done && event == CTRL_CLOSE_EVENT)
        EndRemovingFiles(130); // the system would end the process now, leaving the file
    --r.inside;
    r.changed.notify_all();
    return TRUE;
}

} // namespace

struct InterruptWatch::Platform {};

InterruptWatch::InterruptWatch()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.watch = this;
    r.reportDone = false;
    if (!r.installed)
        r.installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
}

InterruptWatch::~InterruptWatch()
{
    Registry& r = TheRegistry();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.watch = nullptr;
    r.changed.notify_all();
    r.changed.wait(lock, [&] { return r.inside == 0; });
}

void InterruptWatch::ReportDone()
{
    m_reportDone = true;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.reportDone = true;
    r.changed.notify_all();
}

// The service's stop: the watch stays registered while the lock is held, and a second stop never
// counts as the second Ctrl+C that would end the process before the file is removed.
bool InterruptForService()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.watch || r.watch->Interrupted())
        return false;
    OnInterrupt(*r.watch);
    return true;
}

} // namespace cli
