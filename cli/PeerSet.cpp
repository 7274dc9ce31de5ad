/*
 * Keeps heard addresses in a set, so a repeat counts once; this host's own are left out only when
 * counting, so they too use up room.
 */
#include "PeerSet.h"

namespace cli {

void PeerSet::Add(const std::string& address)
{
    // Once 1024 are kept, new addresses are dropped until Clear; those already in stay.
    if (m_addresses.size() < kKept)
        m_addresses.insert(address);
}

size_t PeerSet::Count(const std::set<std::string>& selves) const
{
    size_t count = 0;
    for (const std::string& address : m_addresses)
        count += selves.count(address) ? 0 : 1;
    return count;
}

void PeerSet::CountByNetwork(const std::set<std::string>& selves, const std::optional<Ipv4Network>& network,
                             size_t& own, size_t& other) const
{
    own = other = 0;
    for (const std::string& address : m_addresses) {
        if (selves.count(address))
            continue;
        // With no network, or no number for the address, the host goes to `other`, so both sums
        // still add up to Count(selves).
        const std::optional<uint32_t> a = AddressNumber(address);
        (network && a && network->Contains(*a) ? own : other) += 1;
    }
}

void PeerSet::Clear()
{
    m_addresses.clear();
}

} // namespace cli
