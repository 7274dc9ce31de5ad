#pragma once
// When a watch sends its census: at a moment of its own between one check and the next. Watches
// started together (a segment booted at once, a fleet restarted by one command) check together,
// and their census datagrams, a kilobyte or more each, would reach every host of the segment at
// the same instant, more than a socket's receive buffer holds.
#include <chrono>
#include <cstdint>
#include <random>

namespace cli {

class CensusSpread {
public:
    using Clock = std::chrono::steady_clock;

    CensusSpread(); // seeded from std::random_device
    explicit CensusSpread(uint32_t seed) : m_random(seed) {}

    // A moment drawn evenly from the first nine tenths of [from, to) (the last tenth is left for
    // the send itself); `from` when the span is empty.
    Clock::time_point Within(Clock::time_point from, Clock::time_point to);

private:
    std::minstd_rand m_random;
};

} // namespace cli
