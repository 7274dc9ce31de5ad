#include "CensusChanges.h"

#include <algorithm>

namespace cli {

void CensusChanges::Addresses(CensusEvent event, const std::vector<std::string>& now, std::set<std::string>& told,
                              const CensusChange& base, std::vector<CensusChange>& changes)
{
    size_t left = kPerKind;
    const auto tell = [&](const std::string& address, bool holds) {
        CensusChange change = base;
        change.event = event;
        change.address = address;
        change.hearing = holds;
        changes.push_back(std::move(change));
        --left;
    };
    for (const std::string& address : now)
        if (left && !told.count(address)) {
            tell(address, true);
            told.insert(address);
        }
    for (auto i = told.begin(); left && i != told.end();) {
        if (std::find(now.begin(), now.end(), *i) == now.end()) {
            tell(*i, false);
            i = told.erase(i);
        } else {
            ++i;
        }
    }
}

std::vector<CensusChange> CensusChanges::Add(const CensusCounts& c, bool networkKnown, bool full,
                                             const CensusChange& common)
{
    std::vector<CensusChange> changes;
    // A link that hears nobody says so once (its Hearing change); every host it heard is then
    // lost to it, none a stranger, none a hearer, which says nothing more: the states keep what
    // they last told until it hears a host again.
    if (c.peers == 0)
        m_hearingChecks = 0;
    else if (m_hearingChecks < kSettlingChecks)
        ++m_hearingChecks;
    if (!full || c.peers == 0 || m_hearingChecks < kSettlingChecks)
        return changes;
    CensusChange base = common;
    base.peers = c.peers;
    base.peersOwnNetwork = c.peersOwnNetwork;
    base.peersOtherNetworks = c.peersOtherNetworks;
    base.heardBy = c.heardBy;
    base.censusSenders = c.censusSenders;
    base.lostTotal = c.lostTotal;
    const auto state = [&](CensusEvent event, bool holds, bool& told) {
        if (holds == told)
            return;
        CensusChange change = base;
        change.event = event;
        change.hearing = holds;
        changes.push_back(std::move(change));
        told = holds;
    };
    // Only hosts of other networks: this link is in the wrong segment (its strangers are then
    // its segment, not strangers on it).
    const bool wrongSegment = networkKnown && c.peersOwnNetwork == 0 && c.peersOtherNetworks > 0;
    state(CensusEvent::WrongSegment, wrongSegment, m_wrongSegment);
    Addresses(CensusEvent::Stranger, networkKnown && c.peersOwnNetwork > 0 ? c.strangers : std::vector<std::string>{},
              m_strangers, base, changes);
    // Unheard once a census sender had the time to hear this host and list it.
    state(CensusEvent::Unheard, c.censusSendersSettled > 0 && c.heardBy == 0, m_unheard);
    Addresses(CensusEvent::Lost, c.lost, m_lost, base, changes);
    return changes;
}

} // namespace cli
