#include "Synchronize.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct Call {
    const std::function<void()>* fn;
    std::exception_ptr error;
    bool done = false;
};

struct SyncState {
    std::mutex mutex;
    std::condition_variable queued;   // the main thread waits here in WaitWhileSynchronizing
    std::condition_variable finished; // workers wait here for their call to be run
    std::deque<Call*> queue;
    std::function<void()> wake;
    std::thread::id mainThread = std::this_thread::get_id();
};

SyncState& State()
{
    static SyncState state;
    return state;
}

// Touch the state during static initialisation so that mainThread is the process's first thread.
[[maybe_unused]] const bool g_stateReady = (State(), true);

// Runs the queued calls that are there now; returns true when there were any.
bool RunQueued(std::unique_lock<std::mutex>& lock)
{
    SyncState& s = State();
    std::deque<Call*> batch;
    batch.swap(s.queue);
    if (batch.empty())
        return false;
    lock.unlock();
    for (Call* call : batch) {
        try {
            (*call->fn)();
        } catch (...) {
            call->error = std::current_exception();
        }
    }
    lock.lock();
    for (Call* call : batch)
        call->done = true;
    s.finished.notify_all();
    return true;
}

} // namespace

void SetMainThread()
{
    std::lock_guard lock(State().mutex);
    State().mainThread = std::this_thread::get_id();
}

bool IsMainThread()
{
    std::lock_guard lock(State().mutex);
    return State().mainThread == std::this_thread::get_id();
}

void Synchronize(const std::function<void()>& fn)
{
    if (IsMainThread()) {
        fn();
        return;
    }
    SyncState& s = State();
    Call call{&fn, nullptr};
    std::function<void()> wake;
    {
        std::lock_guard lock(s.mutex);
        s.queue.push_back(&call);
        wake = s.wake;
        s.queued.notify_all();
    }
    if (wake)
        wake();
    std::unique_lock lock(s.mutex);
    s.finished.wait(lock, [&] { return call.done; });
    if (call.error)
        std::rethrow_exception(call.error);
}

bool CheckSynchronize()
{
    std::unique_lock lock(State().mutex);
    return RunQueued(lock);
}

void SetWakeMainThread(std::function<void()> wake)
{
    std::lock_guard lock(State().mutex);
    State().wake = std::move(wake);
}

void WaitWhileSynchronizing(const std::function<bool()>& finished)
{
    SyncState& s = State();
    std::unique_lock lock(s.mutex);
    for (;;) {
        RunQueued(lock);
        if (finished())
            return;
        s.queued.wait(lock, [&] { return !s.queue.empty() || finished(); });
    }
}

void WakeSynchronizeWaiters()
{
    std::lock_guard lock(State().mutex);
    State().queued.notify_all();
}

bool WaitWhileSynchronizingUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& finished)
{
    SyncState& s = State();
    std::unique_lock lock(s.mutex);
    for (;;) {
        RunQueued(lock);
        if (finished())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        s.queued.wait_until(lock, deadline, [&] { return !s.queue.empty() || finished(); });
    }
}
