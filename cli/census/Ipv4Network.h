#pragma once
// IPv4 addresses as numbers, in host order, so that they sort in address order (the census lists
// hosts that way), and a network to tell the hosts inside it from the others.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The dotted quad as a number; nothing for text that is no address.
std::optional<uint32_t> AddressNumber(std::string_view text);
std::string AddressText(uint32_t address);

struct Ipv4Network {
    uint32_t base = 0;
    unsigned prefixLength = 0;

    bool Contains(uint32_t address) const;
    // "198.51.100.0/24" (also "198.51.100.7/24": the host bits are dropped); nothing otherwise.
    static std::optional<Ipv4Network> Parse(std::string_view cidr);
};

} // namespace cli
