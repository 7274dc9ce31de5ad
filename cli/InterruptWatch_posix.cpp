// POSIX: the signals are blocked in every thread, and one thread of the watch takes them with
// sigwait(), so that no signal handler has to do anything beyond what is async-signal-safe.
// When the watch ends they are set to be ignored: the process is on its way out. A
// signal that the caller set to be ignored is left alone: blocking it would let sigwait() take
// it, since Linux keeps blocked signals even when their action is to ignore them.
#include "InterruptWatch.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace cli {

struct InterruptWatch::Platform {
    sigset_t signals;
    sigset_t previousMask;
    int wakeSignal = 0; // one of `signals`, to wake the thread when the watch ends; 0: no thread
    std::atomic<bool> stopping{false};
    std::thread thread;
};

InterruptWatch::InterruptWatch() : m_platform(std::make_unique<Platform>())
{
    Platform& p = *m_platform;
    sigemptyset(&p.signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&p.signals, s);
        p.wakeSignal = s;
    }
    pthread_sigmask(SIG_BLOCK, &p.signals, &p.previousMask);
    if (p.wakeSignal == 0)
        return;
    p.thread = std::thread([this] {
        Platform& q = *m_platform;
        for (;;) {
            int signal = 0;
            if (sigwait(&q.signals, &signal) != 0 || q.stopping)
                return;
            OnInterrupt(*this);
        }
    });
}

InterruptWatch::~InterruptWatch()
{
    Platform& p = *m_platform;
    if (p.thread.joinable()) {
        p.stopping = true;
        pthread_kill(p.thread.native_handle(), p.wakeSignal); // only that thread: it is waiting for it
        p.thread.join();
    }
    // A signal that came once `stopping` was set, or comes from now on, would be delivered with
    // its default action when the mask is restored and end the process with 130 or 143 after
    // a good report. Ignoring them discards those pending, and keeps the exit code the program's.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&p.signals, s) == 1)
            sigaction(s, &ignore, nullptr);
    pthread_sigmask(SIG_SETMASK, &p.previousMask, nullptr);
}

void InterruptWatch::ReportDone()
{
    m_reportDone = true;
}

} // namespace cli
