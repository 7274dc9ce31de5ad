#pragma once
// A watch's metrics in the Prometheus text exposition format, for node_exporter's textfile
// collector (which takes no sample timestamps: the time of the last check is a gauge).
#include "CliReport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// The statuses a watch's check can have (it never runs when it could not start).
inline constexpr std::array<CheckStatus, 3> kWatchStatuses = {CheckStatus::Plug, CheckStatus::NoEcho,
                                                              CheckStatus::NotSent};

struct WatchMetrics {
    CheckStatus lastStatus = CheckStatus::NoEcho;
    std::array<uint64_t, 3> checks{}; // by kWatchStatuses
    uint64_t checksSkipped = 0;       // slots that began while the check before still ran
    std::optional<double> echoSeconds; // the last check's
    uint64_t datagramsHeard = 0;
    size_t peers = 0; // in the last interval
    uint64_t peersNotKept = 0;
    bool linkStateKnown = true;
    WallClock::time_point lastCheck;
};

std::string PrometheusText(const WatchMetrics& metrics);

} // namespace cli
