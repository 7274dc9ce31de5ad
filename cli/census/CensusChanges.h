#pragma once
// What one link's census last told (wrong segment, strangers, unheard, lost hosts) and the
// changes to tell since: each state as it holds once the census is full (a whole window
// watched), so that a watch that starts, or a link that comes, says nothing until its peers have
// all had the time to be heard; and while the link hears nobody, nothing (a dead port is one
// change, not one per host it heard).
#include "CliReport.h"
#include "census/LinkCensus.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace cli {

class CensusChanges {
public:
    // The most changes of one kind told at one check; what is left is told at the next ones, so
    // that nothing is lost and a segment that changes all at once does not flood the output.
    static constexpr size_t kPerKind = 8;
    // The checks a link must hear hosts at after hearing none before it tells anything else
    // again (a census window of its own): a port that comes back hears its peers one after the
    // other, and those not heard yet are not lost.
    static constexpr int kSettlingChecks = 3;

    // The changes at one check. `counts` as the census has them now, `networkKnown`: the link has
    // a network (without one, nothing is of another network); `base` the fields every change
    // carries (time, link, network, window).
    std::vector<CensusChange> Add(const CensusCounts& counts, bool networkKnown, bool full, const CensusChange& base);

private:
    // Tells the addresses that came into `now` and went out of it since `told`, at most kPerKind.
    void Addresses(CensusEvent event, const std::vector<std::string>& now, std::set<std::string>& told,
                   const CensusChange& base, std::vector<CensusChange>& changes);

    int m_hearingChecks = kSettlingChecks; // consecutive checks that heard a host, up to the settling count
    bool m_wrongSegment = false;
    bool m_unheard = false;
    std::set<std::string> m_strangers;
    std::set<std::string> m_lost;
};

} // namespace cli
