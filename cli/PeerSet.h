#pragma once
// The distinct hosts heard on port 4000, by address: bounded, so that a peer that forges many
// source addresses cannot grow it.
#include "census/Ipv4Network.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace cli {

class PeerSet {
public:
    static constexpr size_t kKept = 1024;

    void Add(const std::string& address);
    // The hosts kept, leaving out every address of this host.
    size_t Count(const std::set<std::string>& selves) const;
    // The hosts Count(selves) counts, those inside `network` (none when there is no network) and
    // those outside it.
    void CountByNetwork(const std::set<std::string>& selves, const std::optional<Ipv4Network>& network, size_t& own,
                        size_t& other) const;
    void Clear();

private:
    std::set<std::string> m_addresses;
};

} // namespace cli
