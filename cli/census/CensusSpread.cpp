#include "census/CensusSpread.h"

namespace cli {

CensusSpread::CensusSpread() : m_random(std::random_device{}()) {}

CensusSpread::Clock::time_point CensusSpread::Within(Clock::time_point from, Clock::time_point to)
{
    if (to <= from)
        return from;
    const double fraction = std::uniform_real_distribution<double>(0.0, 0.9)(m_random);
    return from + std::chrono::duration_cast<Clock::duration>((to - from) * fraction);
}

} // namespace cli
