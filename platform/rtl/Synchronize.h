#pragma once
// The hand-over from worker threads to the main (UI) thread.
//
// A worker calls Synchronize(fn): fn is queued, the main thread is woken through the hook that the
// front end installs, and the worker blocks until the main thread has run fn inside
// CheckSynchronize(). An exception that fn throws is rethrown on the worker. Called on the main
// thread itself, Synchronize runs fn at once.
#include <chrono>
#include <functional>

// The thread that runs the program's own code. Defaults to the thread that started the process.
void SetMainThread();
bool IsMainThread();

void Synchronize(const std::function<void()>& fn);

// Runs every queued hand-over, in the order they were queued, on the main thread, one at a time:
// each worker goes on as soon as its own call has run. Returns true when it ran at least one.
// Calls queued while it runs wait for the next call, unless a call it runs itself calls
// CheckSynchronize or WaitWhileSynchronizing, which runs every call waiting by then.
bool CheckSynchronize();

// Installs the function that nudges the main thread's event loop to call CheckSynchronize().
// It is called on the worker thread right after a call has been queued, with the hand-over lock
// held: it must only post (never wait for the main thread, never call the functions here).
// Pass {} to remove it; once that has returned, the old function is no longer running anywhere.
void SetWakeMainThread(std::function<void()> wake);

// For the main thread while it waits for a worker to end: runs hand-overs as they arrive and
// sleeps in between (no polling) until `finished()` holds. The worker must call
// WakeSynchronizeWaiters() after making `finished()` true.
void WaitWhileSynchronizing(const std::function<bool()>& finished);
void WakeSynchronizeWaiters();

// The same with a time limit, for an event loop of its own (the console front end): runs
// hand-overs as they arrive and sleeps in between until `finished()` holds or `deadline` has come,
// and runs what is queued by then once more. Returns whether `finished()` held.
bool WaitWhileSynchronizingUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& finished);
