#include "census/CensusSpread.h"

namespace cli {

CensusSpread::CensusSpread() : m_state(static_cast<uint64_t>(Clock::now().time_since_epoch().count())) {}

uint64_t CensusSpread::Next()
{
    uint64_t z = (m_state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

CensusSpread::Clock::time_point CensusSpread::Within(Clock::time_point from, Clock::time_point to)
{
    if (to <= from)
        return from;
    // 53 bits of the draw as a fraction of one, times nine tenths.
    const double fraction = static_cast<double>(Next() >> 11) * (0.9 / 9007199254740992.0);
    return from + std::chrono::duration_cast<Clock::duration>((to - from) * fraction);
}

} // namespace cli
