#pragma once
// Interrupts while the console program listens: the wait ends as though its time were up, so the
// program still frees the port and writes its report (the JSON object, the NDJSON summary).
// POSIX: SIGINT, SIGTERM and SIGHUP, except those the caller set to be ignored (nohup), which
// stay ignored. Windows: the console's Ctrl+C, Ctrl+Break and close; the system ends the
// process when a close event's handler returns, so the handler waits until the program says
// that its report is written (ReportDone), and ends the process itself with exit code 130 when
// the report is not out within 4.5 s. A second interrupt before that ends the process at once
// with exit code 130, whichever the two were. Either way the metrics file goes first
// (EndRemovingFiles): no stale file is left on a path the program controls.
// Once the report is written the exit code is decided, and no interrupt changes it: one that
// comes after ReportDone is let go, and after the watch has gone they stay ignored (POSIX: the
// signals it took are set to be ignored, which also discards one that is pending; Windows: the
// handler stays, swallows Ctrl+C and Ctrl+Break, and holds a close event until the process has
// ended by itself, which the system allows for about five seconds).
#include <atomic>
#include <memory>

namespace cli {

class InterruptWatch {
public:
    // Make it before any other thread starts: on POSIX the threads inherit the blocked signals.
    InterruptWatch();
    ~InterruptWatch(); // the program is ending: see above
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool Interrupted() const { return m_interrupted.load(); }

    // The report has been written (or could not be): an interrupt's handler may return now.
    void ReportDone();

private:
    struct Platform;
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_reportDone{false};
    std::unique_ptr<Platform> m_platform;

    friend void OnInterrupt(InterruptWatch& watch);
};

// Called by the platform's part on the thread the interrupt came on; wakes the waiting pump.
void OnInterrupt(InterruptWatch& watch);

// Windows service (cli/service/): the service control manager's stop or shutdown, taken as the
// console's Ctrl+C but without waiting for the report (the manager waits for the service's own
// stopped state). False when no watch runs, or it has been interrupted already.
bool InterruptForService();

} // namespace cli
