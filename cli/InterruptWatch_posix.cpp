// POSIX: the signals are blocked in every thread, and one thread of the watch takes them with
// sigwait(), so that no signal handler has to do anything beyond what is async-signal-safe.
#include "InterruptWatch.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace cli {

struct InterruptWatch::Platform {
    sigset_t signals;
    sigset_t previousMask;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

InterruptWatch::InterruptWatch() : m_platform(std::make_unique<Platform>())
{
    Platform& p = *m_platform;
    sigemptyset(&p.signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&p.signals, s);
    pthread_sigmask(SIG_BLOCK, &p.signals, &p.previousMask);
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
    p.stopping = true;
    pthread_kill(p.thread.native_handle(), SIGTERM); // only that thread: it is waiting for it
    p.thread.join();
    pthread_sigmask(SIG_SETMASK, &p.previousMask, nullptr);
}

} // namespace cli
