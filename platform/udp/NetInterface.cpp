#include "NetInterface.h"

namespace udp {
namespace {

uint32_t ToHost(const std::array<uint8_t, 4>& octets)
{
    return uint32_t{octets[0]} << 24 | uint32_t{octets[1]} << 16 | uint32_t{octets[2]} << 8 | octets[3];
}

std::array<uint8_t, 4> ToOctets(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

uint32_t Mask(unsigned prefixLength)
{
    // Shifting a 32-bit value by 32 or more is undefined, hence the separate case; 24 gives
    // ~0x000000FF, which is 0xFFFFFF00.
    return prefixLength == 0 ? 0 : prefixLength >= 32 ? UINT32_MAX : ~(UINT32_MAX >> prefixLength);
}

std::string DottedQuad(const std::array<uint8_t, 4>& octets)
{
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

} // namespace

std::string InterfaceAddress::Text() const
{
    return DottedQuad(address);
}

std::string InterfaceAddress::NetworkText() const
{
    const unsigned length = prefixLength > 32 ? 32 : prefixLength;
    return DottedQuad(ToOctets(ToHost(address) & Mask(length))) + "/" + std::to_string(length);
}

std::array<uint8_t, 4> InterfaceAddress::Broadcast() const
{
    // With prefix 32 there are no host bits to set, so the result is the address itself.
    return ToOctets(ToHost(address) | ~Mask(prefixLength));
}

const InterfaceAddress* NetInterface::SegmentAddress() const
{
    for (const InterfaceAddress& a : addresses)
        if (a.prefixLength < 31)
            return &a;
    return nullptr;
}

const InterfaceAddress* NetInterface::OwnAddress() const
{
    const InterfaceAddress* segment = SegmentAddress();
    return segment || addresses.empty() ? segment : &addresses.front();
}

// The result points into `interfaces` and lasts only while that vector is unchanged.
const NetInterface* FindInterface(const std::vector<NetInterface>& interfaces, std::string_view nameOrIndex)
{
    for (const NetInterface& i : interfaces)
        if (i.name == nameOrIndex)
            return &i;
    // Ten digits fit the largest uint32_t, 4294967295, and cannot overflow the 64-bit sum below.
    if (nameOrIndex.empty() || nameOrIndex.size() > 10 || nameOrIndex.front() == '0')
        return nullptr;
    uint64_t index = 0;
    for (char c : nameOrIndex) {
        if (c < '0' || c > '9')
            return nullptr;
        index = index * 10 + static_cast<uint64_t>(c - '0');
    }
    for (const NetInterface& i : interfaces)
        if (i.index == index)
            return &i;
    return nullptr;
}

} // namespace udp
