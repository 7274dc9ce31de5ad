/*
 * Turns a system clock time into UTC text with integer arithmetic alone: the milliseconds since
 * 1970 are split into whole days and a rest within the day, and the days are then worked out as a
 * calendar date.
 */
#include "format/UtcTime.h"

#include <cstdint>
#include <cstdio>

namespace cli {
namespace {

struct CivilDate {
    int64_t year;
    unsigned month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days): plain
// arithmetic, so no gmtime and none of its platform differences.
CivilDate CivilFromDays(int64_t days)
{
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0
    // becomes 719468: era 4, year 369 of the era, day 306 of that year, which comes out as
    // 1970-01-01.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    return {static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

std::string Rfc3339Utc(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const int64_t ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // Rounds down, so the rest is never negative: -1 ms is day -1 with 86399999 ms,
    // 1969-12-31T23:59:59.999Z.
    const int64_t days = FloorDiv(ms, 86400000);
    const int64_t msOfDay = ms - days * 86400000;
    const CivilDate date = CivilFromDays(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(date.year),
                  date.month, date.day, static_cast<int>(msOfDay / 3600000), static_cast<int>(msOfDay / 60000 % 60),
                  static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000));
    return text;
}

} // namespace cli
