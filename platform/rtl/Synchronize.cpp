#include "Synchronize.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct Call {
    const std::function<void()>* fn;
    uint64_t number = 0; // queueing order
    std::exception_ptr error;
    bool done = false;
};

struct SyncState {
    std::mutex mutex;
    std::condition_variable queued;   // the main thread waits here in WaitWhileSynchronizing
    std::condition_variable finished; // workers wait here for their call to be run
    std::deque<Call*> queue;
    uint64_t queuedCount = 0; // calls queued since the start; numbers them
    std::function<void()> wake;
    std::thread::id mainThread = std::this_thread::get_id();
};

// Never destroyed: a thread the process leaves running at its exit (the console program's output
// writer, blocked in a write) may still wake the waiters while exit() destroys statics.
SyncState& State()
{
    static SyncState* state = new SyncState;
    return *state;
}

// Touch the state during static initialisation so that mainThread is the process's first thread.
[[maybe_unused]] const bool g_stateReady = (State(), true);

// Runs the calls that are queued now, one at a time, and returns true when there were any. Each
// call is marked done, and its worker woken, as soon as it has run: a call still waiting here is in
// the queue, where a nested CheckSynchronize (a box's event loop, a deactivation that waits for
// its listener) finds and runs it. A call queued after this started waits for the next round.
bool RunQueued(std::unique_lock<std::mutex>& lock)
{
    SyncState& s = State();
    const uint64_t end = s.queuedCount;
    bool ran = false;
    while (!s.queue.empty() && s.queue.front()->number < end) {
        Call* call = s.queue.front();
        s.queue.pop_front();
        lock.unlock();
        try {
            (*call->fn)();
        } catch (...) {
            call->error = std::current_exception();
        }
        lock.lock();
        call->done = true; // the worker may return, and `call` go, from here on
        s.finished.notify_all();
        ran = true;
    }
    return ran;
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
    Call call{&fn, 0, nullptr, false};
    std::unique_lock lock(s.mutex);
    call.number = s.queuedCount++;
    s.queue.push_back(&call);
    s.queued.notify_all();
    // The hook runs under the lock, so once SetWakeMainThread({}) has returned no worker is still
    // inside the old one and its backend can go. Lock order: this lock, then whatever the hook
    // takes to post to the event loop; a backend never calls in here while holding its own.
    if (s.wake) {
        try {
            s.wake();
        } catch (...) {
            // Nothing would run the call: take it back, it lives on this stack.
            s.queue.erase(std::find(s.queue.begin(), s.queue.end(), &call));
            throw;
        }
    }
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
