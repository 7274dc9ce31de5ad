#include "LinkCensus.h"

#include <algorithm>

namespace cli {

LinkCensus::Clock::duration LinkCensus::Keep(uint32_t intervalMs) const
{
    if (intervalMs == 0)
        return std::max(m_settings.window, m_settings.floor);
    return std::max<Clock::duration>(m_settings.window, 3 * std::chrono::milliseconds(intervalMs));
}

bool LinkCensus::LeftSince(uint32_t address, Clock::time_point when)
{
    const auto* left = m_left.Find(address);
    if (!left)
        return false;
    if (when <= left->when)
        return true;
    m_left.Erase(address); // heard after it left: it is back
    return false;
}

void LinkCensus::Heard(uint32_t address, Clock::time_point when)
{
    if (LeftSince(address, when))
        return;
    bool evicted = false;
    Peer& peer = m_peers.Touch(address, when, evicted).value;
    if (evicted) {
        ++m_evicted;
        m_lastEviction = when;
    }
    if (auto* remembered = m_memory.Find(address)) {
        // A census sender heard again by its probe before its next census (back after a dead
        // port) is kept for its own interval, not for the floor of hosts that send none.
        if (peer.intervalMs == 0)
            peer.intervalMs = remembered->value.intervalMs;
        m_memory.Touch(address, when, evicted); // there already: pushes nothing out
    }
}

void LinkCensus::HeardCensus(uint32_t address, const CensusMessage& message, bool listsMe, Clock::time_point when)
{
    bool evicted = false;
    if (message.leaving) {
        m_peers.Erase(address);
        m_memory.Erase(address);
        m_left.Touch(address, when, evicted);
        return;
    }
    if (LeftSince(address, when))
        return;
    auto& entry = m_peers.Touch(address, when, evicted);
    if (evicted) {
        ++m_evicted;
        m_lastEviction = when;
    }
    Peer& peer = entry.value;
    peer.intervalMs = message.intervalMs;
    peer.censusAt = when;
    if (peer.piecesSeen == 0 || peer.censusId != message.censusId) {
        peer.censuses = static_cast<uint8_t>(std::min(peer.censuses + 1, 2));
        peer.censusId = message.censusId;
        peer.piecesSeen = 0;
        peer.idListsMe = false;
    }
    if (message.piece < 32)
        peer.piecesSeen |= 1u << message.piece;
    if (listsMe) {
        peer.idListsMe = true;
        peer.listedMeAt = when;
    }
    // Every piece of this census came and none listed this host: it no longer hears it, now
    // rather than once the last listing has aged out.
    const uint32_t all = message.pieces >= 32 ? UINT32_MAX : (1u << message.pieces) - 1;
    if ((peer.piecesSeen & all) == all && !peer.idListsMe)
        peer.listedMeAt.reset();
    m_memory.Touch(address, when, evicted).value.intervalMs = message.intervalMs;
}

void LinkCensus::Forget(uint32_t address)
{
    m_peers.Erase(address);
    m_memory.Erase(address);
}

void LinkCensus::Watch(Clock::time_point now)
{
    if (!m_watchedSince)
        m_watchedSince = now;
}

CensusCounts LinkCensus::Count(const std::optional<Ipv4Network>& network, Clock::time_point now)
{
    const auto older = [now](Clock::time_point when, Clock::duration keep) { return now - when > keep; };
    // What the runner held between checks reaches the census within an interval.
    m_left.EraseIf([&](uint32_t, const auto& e) { return older(e.when, m_settings.window); });
    m_peers.EraseIf([&](uint32_t, const auto& e) { return older(e.when, Keep(e.value.intervalMs)); });
    m_memory.EraseIf([&](uint32_t, const auto& e) { return older(e.when, m_settings.memory); });

    CensusCounts c;
    for (const auto& [address, e] : m_peers.Entries()) {
        ++c.peers;
        if (network && network->Contains(address)) {
            ++c.peersOwnNetwork;
        } else {
            ++c.peersOtherNetworks;
            if (c.strangers.size() < kListed)
                c.strangers.push_back(AddressText(address));
        }
        const Clock::duration keep = Keep(e.value.intervalMs);
        if (e.value.censusAt && !older(*e.value.censusAt, keep)) {
            ++c.censusSenders;
            c.censusSendersSettled += e.value.censuses >= 2 ? 1 : 0;
        }
        if (e.value.listedMeAt && !older(*e.value.listedMeAt, keep))
            ++c.heardBy;
    }
    // A host is lost once it was silent for its keep time while this link still heard others:
    // a port that dies lets its peers expire one after the other, and the first to go is not
    // lost while another is still kept. A link that hears nobody has lost every host it heard.
    // A host of another network was heard while this link or that host stood in the wrong
    // segment: once it is no longer heard it is not lost (the fault was the segment's, and its
    // own segment tells of it); the memory lets it go with time.
    std::optional<Clock::time_point> newest;
    for (const auto& [address, e] : m_peers.Entries())
        newest = newest ? std::max(*newest, e.when) : e.when;
    const auto lostAt = [&](Clock::time_point when, Clock::duration keep) {
        return older(when, keep) && (!newest || *newest - when > keep);
    };
    for (const auto& [address, e] : m_memory.Entries())
        if (lostAt(e.when, Keep(e.value.intervalMs)) && (!network || network->Contains(address))) {
            ++c.lostTotal;
            if (c.lost.size() < kListed)
                c.lost.push_back(AddressText(address));
        }
    c.overflow = m_lastEviction && !older(*m_lastEviction, m_settings.window);
    return c;
}

std::vector<std::string> LinkCensus::Peers() const
{
    std::vector<std::string> peers;
    peers.reserve(m_peers.Size());
    for (const auto& [address, e] : m_peers.Entries())
        peers.push_back(AddressText(address));
    return peers;
}

bool LinkCensus::Full(Clock::time_point now) const
{
    return m_watchedSince && now - *m_watchedSince >= m_settings.window;
}

LinkCensus::Clock::duration LinkCensus::LongestKeep() const
{
    Clock::duration longest = Keep(0);
    for (const auto& [address, e] : m_peers.Entries())
        longest = std::max(longest, Keep(e.value.intervalMs));
    return longest;
}

} // namespace cli
