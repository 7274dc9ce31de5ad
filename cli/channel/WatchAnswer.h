#pragma once
// What a watch answers on its channel: its last check's report, or what each link hears (its
// census), or why it would not answer; and the requests it takes.
#include "CliReport.h"

#include <string>
#include <vector>

namespace cli {

inline constexpr const char* kRequestLast = "plugcheck/1 last";     // the last check's report
inline constexpr const char* kRequestNow = "plugcheck/1 now";       // a check run for it
inline constexpr const char* kRequestCensus = "plugcheck/1 census"; // who each link hears

struct WatchAnswer {
    enum class Kind { Report, Census, Refused };
    Kind kind = Kind::Refused;
    std::string refused;        // Refused: the watch's reason
    double ageSeconds = 0;      // since the last check ended
    double intervalSeconds = 0; // the watch's
    std::string routeLink;      // Report along the route: the interface its probe left by
    CheckReport report;         // Report
    double windowSeconds = 0;   // Census: how far back a host counts as heard
    std::vector<WatchedLink> links; // Census
};

} // namespace cli
