// The round trip of one hand-over from a worker (the listener) to the main thread and back: how
// long a received datagram waits, beyond the main thread's own sleep, before its handler runs.
#include "rtl/Synchronize.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

static void BM_SynchronizeRoundTrip(benchmark::State& state)
{
    // The main thread sleeps on a condition variable and drains the queue when woken, as an
    // event loop does when the wake-up hook posts to it.
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
    SetWakeMainThread([&] {
        std::lock_guard lock(mutex);
        woken = true;
        cv.notify_one();
    });

    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<long> handled{0};
    std::thread worker([&] {
        while (!stop.load())
            Synchronize([&] { handled.fetch_add(1); });
        done = true;
        WakeSynchronizeWaiters();
    });

    for (auto _ : state) {
        const long before = handled.load();
        while (handled.load() == before) {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return woken; });
            woken = false;
            lock.unlock();
            CheckSynchronize();
        }
    }
    stop = true;
    // Serve the worker's last hand-over so that it can see the stop flag.
    WaitWhileSynchronizing([&] { return done.load(); });
    worker.join();
    SetWakeMainThread({});
}
BENCHMARK(BM_SynchronizeRoundTrip)->UseRealTime();
