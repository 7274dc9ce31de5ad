#pragma once
// What a watch keeps of each link from check to check: its counters, the last network it had,
// its census, and whether it hears other hosts; from them, after every check, the metrics and the
// census changes to report.
#include "CheckRunner.h"
#include "Census.h"
#include "CliReport.h"
#include "LinkChoice.h"
#include "format/PrometheusText.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace cli {

class WatchLinks {
public:
    using Clock = std::chrono::steady_clock;
    explicit WatchLinks(Clock::duration censusWindow) : m_census(censusWindow) {}

    // One check's links taken in: `report` (its links, or the route's one link, sent by the
    // interface `routeIndex`, 0 when none), the senders heard on each interface since the check
    // before, and the host's interfaces and addresses as listed now. Fills `metrics.links` and
    // returns the links that stopped or started hearing other hosts.
    std::vector<CensusChange> Add(const CheckReport& report, uint32_t routeIndex,
                                  const CheckRunner::SendersHeard& senders, const HostLinks& host,
                                  Clock::time_point now, WatchMetrics& metrics);

    uint64_t PeersNotKept() const { return m_census.NotKept(); }

private:
    struct Kept {
        std::array<uint64_t, 3> checks{}; // by kWatchStatuses
        std::string network;
        bool heardPeers = false; // its census counted another host at some check
        bool hearing = false;    // and does now
    };
    std::vector<LinkMetrics> Observe(const CheckReport& report, uint32_t routeIndex, const HostLinks& host);

    Census m_census;
    std::map<std::string, Kept> m_links; // by name
    std::string m_routeLink;              // the interface the route's probe last went out of
};

} // namespace cli
