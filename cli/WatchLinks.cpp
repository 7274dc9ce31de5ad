#include "WatchLinks.h"

#include <set>

namespace cli {
namespace {

const udp::NetInterface* ByIndex(const HostLinks& host, uint32_t index)
{
    for (const udp::NetInterface& i : host.interfaces)
        if (i.index == index)
            return &i;
    return nullptr;
}

LinkMetrics Metrics(const std::string& name, const std::string& network, CheckStatus status,
                    std::optional<double> echoSeconds, bool linkStateKnown)
{
    LinkMetrics m;
    m.interface = name;
    m.network = network;
    m.lastStatus = status;
    m.echoSeconds = echoSeconds;
    m.linkStateKnown = linkStateKnown;
    return m;
}

} // namespace

std::vector<LinkMetrics> WatchLinks::Observe(const CheckReport& report, uint32_t routeIndex, const HostLinks& host)
{
    std::vector<LinkMetrics> links;
    for (const LinkReport& link : report.links)
        links.push_back(Metrics(link.name, link.network, link.status, link.echoSeconds,
                                link.linkState != LinkState::Unread));
    if (!report.links.empty())
        return links;
    // Without -I or -A the route's link: named by the interface the probe went out of, or, when
    // it went out of none (no route, no carrier), by the one it went out of before, so that a
    // pulled cable shows on the link's own series instead of on a nameless new one.
    std::string network;
    if (const udp::NetInterface* used = ByIndex(host, routeIndex)) {
        m_routeLink = used->name;
        if (!used->addresses.empty())
            network = used->addresses.front().NetworkText();
    }
    links.push_back(Metrics(m_routeLink, network, report.status, report.echoSeconds,
                            report.linkState != LinkState::Unread));
    return links;
}

std::vector<CensusChange> WatchLinks::Add(const CheckReport& report, uint32_t routeIndex,
                                          const CheckRunner::SendersHeard& senders, const HostLinks& host,
                                          Clock::time_point now, WatchMetrics& metrics)
{
    metrics.links = Observe(report, routeIndex, host);
    std::set<std::string> checked;
    for (const LinkMetrics& link : metrics.links)
        checked.insert(link.interface);
    for (const auto& [index, heard] : senders) {
        const udp::NetInterface* on = ByIndex(host, index);
        if (!on || !checked.count(on->name))
            continue; // a link this watch does not check
        for (const auto& [address, when] : heard)
            m_census.Heard(on->name, address, when);
    }
    std::vector<CensusChange> changes;
    for (LinkMetrics& link : metrics.links) {
        Kept& kept = m_links[link.interface];
        // A link that lost its address keeps its network, so that its series keep their identity.
        if (link.network.empty())
            link.network = kept.network;
        kept.network = link.network;
        for (size_t i = 0; i < kWatchStatuses.size(); ++i)
            kept.checks[i] += kWatchStatuses[i] == link.lastStatus ? 1 : 0;
        link.checks = kept.checks;
        m_census.Watch(link.interface, now);
        link.peers = m_census.Peers(link.interface, host.addresses, now);
        link.censusFull = m_census.Full(link.interface, now);

        const bool hearing = link.peers > 0;
        if (kept.heardPeers && hearing != kept.hearing)
        {
            CensusChange change;
            change.time = report.time.value_or(WallClock::now());
            change.link = link.interface;
            change.network = link.network;
            change.peers = link.peers;
            change.hearing = hearing;
            change.windowSeconds = std::chrono::duration<double>(m_census.Window()).count();
            changes.push_back(std::move(change));
        }
        kept.heardPeers = kept.heardPeers || hearing;
        kept.hearing = hearing;
    }
    return changes;
}

} // namespace cli
