#pragma once
// When a watch sends its census: at a moment of its own between one check and the next. Watches
// started together (a segment booted at once, a fleet restarted by one command) check together,
// and their census datagrams, a kilobyte or more each, would reach every host of the segment at
// the same instant, more than a socket's receive buffer holds. The moments need to differ from
// watch to watch, not to be unguessable: a small generator seeded from the clock does.
#include <chrono>
#include <cstdint>

namespace cli {

class CensusSpread {
public:
    using Clock = std::chrono::steady_clock;

    CensusSpread(); // seeded from the clock at its start, in nanoseconds
    explicit CensusSpread(uint64_t seed) : m_state(seed) {}

    // A moment drawn evenly from the first nine tenths of [from, to) (the last tenth is left for
    // the send itself); `from` when the span is empty.
    Clock::time_point Within(Clock::time_point from, Clock::time_point to);

private:
    uint64_t Next(); // splitmix64
    uint64_t m_state;
};

} // namespace cli
