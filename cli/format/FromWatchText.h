#pragma once
// The words that a text line or a plugin line adds when this host's watch answered the check.
#include "CliReport.h"

#include <cstdio>
#include <string>

namespace cli {

// " (from the watch, 12 s ago)", or "" for a check of this program's own.
inline std::string FromWatchText(const CheckReport& report)
{
    if (!report.fromWatch)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, " (from the watch, %.0f s ago)", report.fromWatch->ageSeconds);
    return text;
}

} // namespace cli
