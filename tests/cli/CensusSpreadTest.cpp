#include "census/CensusSpread.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Clock = cli::CensusSpread::Clock;
using std::chrono::milliseconds;

// Every moment lies in the first nine tenths of the span, and watches (seeds) spread over it
// rather than meet at one moment.
TEST(CensusSpread, DrawsMomentsSpreadOverTheFirstNineTenthsOfTheSpan)
{
    const Clock::time_point from{std::chrono::seconds(100)};
    const Clock::time_point to = from + milliseconds(1000);
    std::set<long long> tenths;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        cli::CensusSpread spread(seed);
        const Clock::time_point at = spread.Within(from, to);
        ASSERT_GE(at, from) << seed;
        ASSERT_LE(at, from + milliseconds(900)) << seed;
        tenths.insert(std::chrono::duration_cast<milliseconds>(at - from).count() / 100);
    }
    EXPECT_EQ(tenths.size(), 9u) << "200 watches fill every tenth of the first nine";
}

TEST(CensusSpread, AnEmptyOrPastSpanGivesItsStart)
{
    cli::CensusSpread spread(7);
    const Clock::time_point from{std::chrono::seconds(5)};
    EXPECT_EQ(spread.Within(from, from), from);
    EXPECT_EQ(spread.Within(from, from - milliseconds(1)), from);
}

} // namespace
