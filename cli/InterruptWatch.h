#pragma once
// Ctrl+C while the console program listens: the wait ends as though its time were up, so the
// program still frees the port and reports what it heard (--json's object included). POSIX:
// SIGINT, SIGTERM and SIGHUP; Windows: the console's Ctrl+C, Ctrl+Break and close. A second
// interrupt ends the process at once with exit code 130.
#include <atomic>
#include <memory>

namespace cli {

class InterruptWatch {
public:
    // Make it before any other thread starts: on POSIX the threads inherit the blocked signals.
    InterruptWatch();
    ~InterruptWatch(); // the default handling returns
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool Interrupted() const { return m_interrupted.load(); }

private:
    struct Platform;
    std::atomic<bool> m_interrupted{false};
    std::unique_ptr<Platform> m_platform;

    friend void OnInterrupt(InterruptWatch& watch);
};

// Called by the platform's part on the thread the interrupt came on; wakes the waiting pump.
void OnInterrupt(InterruptWatch& watch);

} // namespace cli
