/*
 * Checks Rfc3339Utc against a table of instants and their expected text, one test run per row.
 */
#include "format/UtcTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

struct TimeCase {
    int64_t milliseconds; // since 1970-01-01T00:00:00Z
    const char* text;
};

class Rfc3339Utc : public ::testing::TestWithParam<TimeCase> {};

} // namespace

TEST_P(Rfc3339Utc, FormatsUtcWithMilliseconds)
{
    const std::chrono::system_clock::time_point t{std::chrono::milliseconds(GetParam().milliseconds)};
    EXPECT_EQ(cli::Rfc3339Utc(t), GetParam().text);
}

// The row of -1 needs rounding down: it is second -1 plus 999 ms, where rounding towards zero
// would land in 1970. 2100 is no leap year, so its row is the last millisecond before March.
INSTANTIATE_TEST_SUITE_P(Table, Rfc3339Utc,
                         ::testing::Values(TimeCase{0, "1970-01-01T00:00:00.000Z"},
                                           TimeCase{1797359405123, "2026-12-15T18:30:05.123Z"},
                                           TimeCase{951782400000, "2000-02-29T00:00:00.000Z"}, // leap day
                                           TimeCase{4107542399999, "2100-02-28T23:59:59.999Z"},
                                           TimeCase{-1, "1969-12-31T23:59:59.999Z"}));
