#pragma once
// A watch's census of each link it checks (census/LinkCensus.h), and the addresses this host has
// held lately, which no link counts: an address given up (a new DHCP lease) is no peer either,
// for as long as a peer may be kept.
#include "census/LinkCensus.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cli {

class Census {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kKept = LinkCensus::kKept;
    // Own addresses remembered: the host's own list, bounded all the same.
    static constexpr size_t kSelvesKept = 1024;

    explicit Census(const CensusSettings& settings) : m_settings(settings) {}

    // This host's addresses now (each check); those it held within the longest keep time stay its own.
    void Selves(const std::set<std::string>& addresses, Clock::time_point now);
    // Every address counted as this host's, now and lately.
    const std::set<std::string>& Selves() const { return m_selfTexts; }

    // `address` was heard on the link named `link` at `when`.
    void Heard(const std::string& link, const std::string& address, Clock::time_point when);
    // A census datagram (parsed) from `address` on `link`.
    void HeardCensus(const std::string& link, const std::string& address, const CensusMessage& message,
                     Clock::time_point when);
    // Senders heard on `link` were dropped before they reached the census.
    void Crowded(const std::string& link, Clock::time_point when);
    // The link is watched from `now` on, if it was not already: its window starts filling.
    void Watch(const std::string& link, Clock::time_point now);
    // Only `links` are checked now: the census of every other goes.
    void Retain(const std::set<std::string>& links);

    // The link's census at `now`; `network`: its CIDR, "" when it never had one.
    CensusCounts Count(const std::string& link, const std::string& network, Clock::time_point now);
    // The hosts the link's census holds, in address order (after Count).
    std::vector<std::string> Peers(const std::string& link) const;
    // Whether `link` has been watched for a whole window by `now`: before that a peer that
    // checks less often than this watch may not have been heard yet.
    bool Full(const std::string& link, Clock::time_point now) const;

    Clock::duration Window() const { return m_settings.window; }
    Clock::duration Memory() const { return m_settings.memory; }
    // Senders pushed out of a full census, all links.
    uint64_t NotKept() const;

private:
    LinkCensus& Link(const std::string& link);
    bool IsSelf(uint32_t address) const { return m_selves.count(address) != 0; }

    CensusSettings m_settings;
    std::map<std::string, LinkCensus> m_links;
    std::map<uint32_t, Clock::time_point> m_selves; // each own address, when last held
    std::set<std::string> m_selfTexts;
    uint64_t m_droppedLinksNotKept = 0;
};

} // namespace cli
