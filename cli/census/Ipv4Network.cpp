/*
 * Converts IPv4 addresses between text and numbers, and tests membership of a network by masking
 * off the host bits.
 */
#include "Ipv4Network.h"

#include "udp/Ipv4Address.h"

#include <charconv>

namespace cli {
namespace {

uint32_t Mask(unsigned prefixLength)
{
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. For 24,
    // UINT32_MAX >> 24 is 0xff, though the mask needs the low 8 bits clear
    return prefixLength == 0 ? 0 : prefixLength >= 32 ? UINT32_MAX : ~(UINT32_MAX >> prefixLength);
}

} // namespace

std::optional<uint32_t> AddressNumber(std::string_view text)
{
    const auto octets = udp::ParseIpv4Address(text);
    if (!octets)
        return std::nullopt;
    return uint32_t{(*octets)[0]} << 24 | uint32_t{(*octets)[1]} << 16 | uint32_t{(*octets)[2]} << 8 | (*octets)[3];
}

std::string AddressText(uint32_t a)
{
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xff) + "." + std::to_string(a >> 8 & 0xff) + "." +
           std::to_string(a & 0xff);
}

bool Ipv4Network::Contains(uint32_t address) const
{
    // Only the address is masked, so `base` must already have its host bits clear, as Parse leaves
    // it; otherwise nothing would match.
    return (address & Mask(prefixLength)) == base;
}

std::optional<Ipv4Network> Ipv4Network::Parse(std::string_view cidr)
{
    const size_t slash = cidr.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::optional<uint32_t> address = AddressNumber(cidr.substr(0, slash));
    const std::string_view length = cidr.substr(slash + 1);
    unsigned prefix = 0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), prefix);
    // The number must use up all the text after the slash: "24x" stops early and is refused, as
    // are "33" and an empty length.
    if (!address || length.empty() || error != std::errc() || end != length.data() + length.size() || prefix > 32)
        return std::nullopt;
    return Ipv4Network{*address & Mask(prefix), prefix};
}

} // namespace cli
