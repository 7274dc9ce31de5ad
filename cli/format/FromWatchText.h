#pragma once
// The words that a text line or a plugin line adds when this host's watch answered the check.
#include "CliReport.h"

#include <cstdio>
#include <string>

namespace cli {

// A time the watch tells in whole seconds: "12 s".
inline std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", seconds);
    return text;
}

// " (from the watch, 12 s ago)", or "" for a check of this program's own.
inline std::string FromWatchText(const CheckReport& report)
{
    return report.fromWatch ? " (from the watch, " + SecondsText(report.fromWatch->ageSeconds) + " ago)" : "";
}

} // namespace cli
