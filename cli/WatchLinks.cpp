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

const udp::NetInterface* ByName(const HostLinks& host, const std::string& name)
{
    for (const udp::NetInterface& i : host.interfaces)
        if (i.name == name)
            return &i;
    return nullptr;
}

LinkMetrics Metrics(const std::string& name, const std::string& network, const std::string& address,
                    CheckStatus status, std::optional<double> echoSeconds, bool linkStateKnown)
{
    LinkMetrics m;
    m.interface = name;
    m.network = network;
    m.address = address;
    m.lastStatus = status;
    m.echoSeconds = echoSeconds;
    m.linkStateKnown = linkStateKnown;
    return m;
}

} // namespace

std::vector<LinkMetrics> WatchLinks::Observe(const CheckReport& report, uint32_t routeIndex, const HostLinks& host)
{
    std::vector<LinkMetrics> links;
    m_sendable.clear();
    // A census goes out from the address a probe leaves with, and nowhere without a broadcast
    // segment (a /31 or /32 alone).
    const auto sendable = [&](const udp::NetInterface* i) {
        const udp::InterfaceAddress* own = i ? i->SegmentAddress() : nullptr;
        if (own && i->HasCarrier())
            m_sendable.push_back({i->name, i->index, own->Text(), static_cast<uint8_t>(own->prefixLength), i->mtu});
    };
    for (const LinkReport& link : report.links) {
        links.push_back(Metrics(link.name, link.network, link.address, link.status, link.echoSeconds,
                                link.linkState != LinkState::Unread));
        sendable(ByName(host, link.name));
    }
    if (!report.links.empty())
        return links;
    // Without -I or -A the route's link: named by the interface the probe went out of, or, when
    // it went out of none (no route, no carrier), by the one it went out of before, so that a
    // pulled cable shows on the link's own series instead of on a nameless new one.
    std::string network, address;
    if (const udp::NetInterface* used = ByIndex(host, routeIndex)) {
        m_routeLink = used->name;
        if (const udp::InterfaceAddress* own = used->OwnAddress()) {
            network = own->NetworkText();
            address = own->Text();
        }
        sendable(used);
    }
    links.push_back(Metrics(m_routeLink, network, address, report.status, report.echoSeconds,
                            report.linkState != LinkState::Unread));
    return links;
}

void WatchLinks::HeardCensus(uint32_t index, const std::string& address, const CensusMessage& message,
                             Clock::time_point when, const HostLinks& host)
{
    if (m_census.Selves().empty()) // before the first check: whether it lists this host needs them
        m_census.Selves(host.addresses, when);
    if (const udp::NetInterface* on = ByIndex(host, index))
        m_census.HeardCensus(on->name, address, message, when); // a link not checked is dropped at the check
}

std::vector<CensusChange> WatchLinks::Add(const CheckReport& report, uint32_t routeIndex,
                                          const CheckRunner::SendersHeard& senders, const HostLinks& host,
                                          Clock::time_point now, WatchMetrics& metrics,
                                          const std::map<uint32_t, Clock::time_point>& crowded)
{
    metrics.links = Observe(report, routeIndex, host);
    m_census.Selves(host.addresses, now);
    std::set<std::string> checked;
    for (const LinkMetrics& link : metrics.links)
        checked.insert(link.interface);
    // A census datagram may have come on a link this watch does not check: it goes here, and so
    // does the census of a link that left the check.
    m_census.Retain(checked);
    for (const auto& [index, heard] : senders) {
        const udp::NetInterface* on = ByIndex(host, index);
        if (!on || !checked.count(on->name))
            continue; // a link this watch does not check
        for (const auto& [address, when] : heard)
            m_census.Heard(on->name, address, when);
    }
    for (const auto& [index, when] : crowded)
        if (const udp::NetInterface* on = ByIndex(host, index); on && checked.count(on->name))
            m_census.Crowded(on->name, when);

    std::vector<CensusChange> changes;
    for (LinkMetrics& link : metrics.links) {
        Kept& kept = m_links[link.interface];
        // A link that lost its address keeps its network and address, so that its series keep
        // their identity and a rule can still join what its peers lost to it.
        if (link.network.empty())
            link.network = kept.network;
        kept.network = link.network;
        if (link.address.empty())
            link.address = kept.address;
        kept.address = link.address;
        for (size_t i = 0; i < kWatchStatuses.size(); ++i)
            kept.checks[i] += kWatchStatuses[i] == link.lastStatus ? 1 : 0;
        link.checks = kept.checks;
        m_census.Watch(link.interface, now);
        const CensusCounts counts = m_census.Count(link.interface, link.network, now);
        link.peers = counts.peers;
        link.peersOwnNetwork = counts.peersOwnNetwork;
        link.peersOtherNetworks = counts.peersOtherNetworks;
        link.heardBy = counts.heardBy;
        link.censusSenders = counts.censusSenders;
        link.censusOverflow = counts.overflow;
        link.lostTotal = counts.lostTotal;
        link.lost = counts.lost;
        link.strangers = counts.strangers;
        link.censusFull = m_census.Full(link.interface, now);

        CensusChange base;
        base.time = report.time.value_or(WallClock::now());
        base.link = link.interface;
        base.network = link.network;
        base.windowSeconds = std::chrono::duration<double>(m_census.Window()).count();
        base.memorySeconds = std::chrono::duration<double>(m_census.Memory()).count();
        const bool hearing = link.peers > 0;
        if (kept.heardPeers && hearing != kept.hearing) {
            CensusChange change = base;
            change.peers = link.peers;
            change.hearing = hearing;
            change.peersOwnNetwork = counts.peersOwnNetwork;
            change.peersOtherNetworks = counts.peersOtherNetworks;
            change.heardBy = counts.heardBy;
            change.censusSenders = counts.censusSenders;
            change.lostTotal = counts.lostTotal;
            changes.push_back(std::move(change));
        }
        kept.heardPeers = kept.heardPeers || hearing;
        kept.hearing = hearing;
        for (CensusChange& change : kept.changes.Add(counts, !link.network.empty(), link.censusFull, base))
            changes.push_back(std::move(change));
    }
    return changes;
}

} // namespace cli
