#include "rtl/Synchronize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts wake-ups from workers, so the main thread can wait for a hand-over without polling.
class WakeCounter {
public:
    WakeCounter() { SetWakeMainThread([this] { Wake(); }); }
    ~WakeCounter() { SetWakeMainThread({}); }
    void Wake()
    {
        std::lock_guard lock(m_mutex);
        ++m_wakes;
        m_cv.notify_all();
    }
    // Waits until `n` wake-ups have come; fails the test after a generous watchdog.
    void WaitFor(int n)
    {
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_wakes >= n; }))
            << "watchdog: only " << m_wakes << " of " << n << " wake-ups came";
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_wakes = 0;
};

} // namespace

TEST(Synchronize, RunsTheCallOnTheMainThreadAndBlocksTheWorkerUntilThen)
{
    WakeCounter wakes;
    std::atomic<bool> workerReturned{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        Synchronize([&] { ranOn = std::this_thread::get_id(); });
        workerReturned = true;
    });

    wakes.WaitFor(1);
    EXPECT_FALSE(workerReturned) << "the worker must wait for the main thread";
    EXPECT_TRUE(CheckSynchronize());
    worker.join();
    EXPECT_TRUE(workerReturned);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(Synchronize, NothingRunsWithoutCheckSynchronize)
{
    WakeCounter wakes;
    std::atomic<int> runs{0};
    std::thread worker([&] { Synchronize([&] { ++runs; }); });
    wakes.WaitFor(1);
    EXPECT_EQ(runs, 0);
    CheckSynchronize();
    worker.join();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(CheckSynchronize()) << "an empty queue runs nothing";
}

TEST(Synchronize, SeveralWorkersAreServedInTheOrderTheyQueued)
{
    WakeCounter wakes;
    std::vector<int> order;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        // Start the next worker only after the previous one has queued, to fix the order.
        workers.emplace_back([&order, i] { Synchronize([&order, i] { order.push_back(i); }); });
        wakes.WaitFor(i + 1);
    }
    CheckSynchronize();
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Synchronize, AnExceptionInTheCallIsRethrownOnTheWorker)
{
    WakeCounter wakes;
    bool caught = false;
    std::thread worker([&] {
        try {
            Synchronize([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    wakes.WaitFor(1);
    CheckSynchronize();
    worker.join();
    EXPECT_TRUE(caught);
}

TEST(Synchronize, OnTheMainThreadItRunsAtOnce)
{
    bool ran = false;
    Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Synchronize, WaitWhileSynchronizingServesAWorkerThatHandsOverBeforeItEnds)
{
    // The shape of a listener being stopped while it is blocked in a hand-over.
    std::atomic<bool> finished{false};
    int handled = 0;
    std::thread worker([&] {
        Synchronize([&] { ++handled; });
        Synchronize([&] { ++handled; });
        finished = true;
        WakeSynchronizeWaiters();
    });
    WaitWhileSynchronizing([&] { return finished.load(); });
    worker.join();
    EXPECT_EQ(handled, 2);
}

TEST(Synchronize, WaitUntilReturnsOnceAHandOverMakesItFinishedLongBeforeTheDeadline)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool heard = false;
    std::thread worker([&] { Synchronize([&] { heard = true; }); });
    EXPECT_TRUE(WaitWhileSynchronizingUntil(deadline, [&] { return heard; }));
    EXPECT_LT(std::chrono::steady_clock::now(), deadline) << "it waited for the deadline, not for the hand-over";
    worker.join();
}

TEST(Synchronize, WaitUntilServesHandOversAndGivesUpAtTheDeadline)
{
    WakeCounter wakes;
    int handled = 0;
    std::thread worker([&] { Synchronize([&] { ++handled; }); });
    wakes.WaitFor(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    EXPECT_FALSE(WaitWhileSynchronizingUntil(deadline, [] { return false; }));
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    worker.join();
    EXPECT_EQ(handled, 1);
}

TEST(Synchronize, WaitUntilRunsWhatIsQueuedEvenWhenTheDeadlineHasPassed)
{
    WakeCounter wakes;
    int handled = 0;
    std::thread worker([&] { Synchronize([&] { ++handled; }); });
    wakes.WaitFor(1);
    EXPECT_TRUE(WaitWhileSynchronizingUntil(std::chrono::steady_clock::now() - std::chrono::seconds(1),
                                            [&] { return handled == 1; }));
    worker.join();
}

namespace {

// A one-way flag that another thread can wait for, giving up after a generous time so that a
// fault fails the test instead of hanging it.
class Flag {
public:
    void Set()
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_cv.notify_all();
    }
    bool IsSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_set;
    }
    bool WaitFor()
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_set; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

} // namespace

// Two workers whose calls wait in the queue together, the first call depending on the second
// worker: a handler that stops another server and waits for its listener, a handler that opens a
// box whose event loop runs the hand-overs that come meanwhile, a call that needs the earlier
// worker to be on its way. Each call is done, and its worker free, as soon as it has run.
TEST(Synchronize, ACallCanWaitForTheWorkerQueuedAfterIt)
{
    enum class Waits { InWaitWhileSynchronizing, InNestedCheckSynchronize, SecondForFirstWorker };
    for (Waits how : {Waits::InWaitWhileSynchronizing, Waits::InNestedCheckSynchronize, Waits::SecondForFirstWorker}) {
        SCOPED_TRACE("case " + std::to_string(static_cast<int>(how)));
        WakeCounter wakes;
        Flag secondRan;
        Flag firstWorkerReturned;
        bool waitWorked = true;
        std::thread firstWorker([&] {
            Synchronize([&] {
                if (how == Waits::InWaitWhileSynchronizing) {
                    std::atomic<bool> gaveUp{false};
                    std::thread watchdog([&] {
                        if (!secondRan.WaitFor())
                            gaveUp = true;
                        WakeSynchronizeWaiters();
                    });
                    WaitWhileSynchronizing([&] { return secondRan.IsSet() || gaveUp; });
                    watchdog.join();
                    waitWorked = !gaveUp;
                } else if (how == Waits::InNestedCheckSynchronize) {
                    CheckSynchronize();
                    waitWorked = secondRan.IsSet();
                }
            });
            firstWorkerReturned.Set();
        });
        wakes.WaitFor(1);
        std::thread secondWorker([&] {
            Synchronize([&] {
                if (how == Waits::SecondForFirstWorker)
                    waitWorked = firstWorkerReturned.WaitFor();
                secondRan.Set();
            });
        });
        wakes.WaitFor(2);
        EXPECT_TRUE(CheckSynchronize());
        firstWorker.join();
        secondWorker.join();
        EXPECT_TRUE(waitWorked) << "a call waited for a worker whose call was queued after it, and it never came";
        EXPECT_TRUE(secondRan.IsSet());
    }
}
