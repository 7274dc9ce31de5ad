#pragma once
// Waiting on the main thread for something that hand-overs bring about.
#include <chrono>
#include <functional>

namespace lab {

// Runs the main thread's hand-overs as they arrive (sleeping in between, no polling) until
// `done()` holds or `timeout` has passed; returns done(). `done` is called with the hand-over
// queue locked and must not hand over itself; a worker that makes it true without a hand-over
// calls WakeSynchronizeWaiters() afterwards.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

} // namespace lab
