#pragma once
// What a watch keeps of each link from check to check: its counters, the last network and
// address it had, its census, and what the census last told; from them, after every check, the
// metrics, the census changes to report, and the links to send this host's census on.
#include "CheckRunner.h"
#include "Census.h"
#include "CliReport.h"
#include "LinkChoice.h"
#include "census/CensusBroadcast.h"
#include "census/CensusChanges.h"
#include "format/PrometheusText.h"

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cli {

class WatchLinks {
public:
    using Clock = std::chrono::steady_clock;
    explicit WatchLinks(const CensusSettings& settings) : m_census(settings) {}

    // One check's links taken in: `report` (its links, or the route's one link, sent by the
    // interface `routeIndex`, 0 when none), the senders heard on each interface since the check
    // before (`crowded`: the interfaces whose senders the runner could not all keep, and when),
    // and the host's interfaces and addresses as listed now. Fills `metrics.links` and returns
    // the changes of the links' census.
    std::vector<CensusChange> Add(const CheckReport& report, uint32_t routeIndex,
                                  const CheckRunner::SendersHeard& senders, const HostLinks& host,
                                  Clock::time_point now, WatchMetrics& metrics,
                                  const std::map<uint32_t, Clock::time_point>& crowded = {});
    // A census datagram heard on the interface `index` (named by `host`'s listing).
    void HeardCensus(uint32_t index, const std::string& address, const CensusMessage& message,
                     Clock::time_point when, const HostLinks& host);

    // The links of the last check that are up with an address: this host's census goes out on them.
    const std::vector<CensusLink>& Sendable() const { return m_sendable; }
    // The hosts a link's census holds now, for this host's census datagram.
    std::vector<std::string> Peers(const std::string& link) const { return m_census.Peers(link); }
    // Every address of this host, now and lately: no runner counts them as senders.
    const std::set<std::string>& Selves() const { return m_census.Selves(); }

    uint64_t PeersNotKept() const { return m_census.NotKept(); }

private:
    struct Kept {
        std::array<uint64_t, 3> checks{}; // by kWatchStatuses
        std::string network;
        std::string address;
        bool heardPeers = false; // its census counted another host at some check
        bool hearing = false;    // and does now
        CensusChanges changes;
    };
    std::vector<LinkMetrics> Observe(const CheckReport& report, uint32_t routeIndex, const HostLinks& host);

    Census m_census;
    std::map<std::string, Kept> m_links; // by name
    std::string m_routeLink;              // the interface the route's probe last went out of
    std::vector<CensusLink> m_sendable;
};

} // namespace cli
