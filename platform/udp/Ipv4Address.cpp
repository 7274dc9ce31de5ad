/*
 * Reads the text in one left-to-right pass with a single cursor, giving up at the first character
 * that does not fit.
 */
#include "Ipv4Address.h"

namespace udp {

std::optional<std::array<uint8_t, 4>> ParseIpv4Address(std::string_view text)
{
    std::array<uint8_t, 4> octets{};
    size_t at = 0;
    for (size_t part = 0; part < octets.size(); ++part) {
        if (part > 0) {
            if (at == text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        const size_t first = at;
        unsigned value = 0;
        // Stopping after three digits keeps value at 999 or less; in "1234.1.1.1" the 4 then
        // stands where a dot must be.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 3) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const size_t digits = at - first;
        // A lone 0 passes; 00 and 256 do not.
        if (digits == 0 || value > 255 || (digits > 1 && text[first] == '0'))
            return std::nullopt;
        octets[part] = static_cast<uint8_t>(value);
    }
    if (at != text.size())
        return std::nullopt; // a fourth dot, a fourth digit, or anything else
    return octets;
}

} // namespace udp
