/*
 * Converts UTF-16 units to UTF-8 in one pass: each step settles on one code point, joining a
 * surrogate pair or substituting the replacement character, and then encodes it as one to four
 * bytes.
 */
#include "rtl/Utf16.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

void AppendUtf8(std::string& out, uint32_t c)
{
    // The lead byte holds the top bits and each following byte six more: 0x20AC becomes E2 82 AC.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string Utf16ToUtf8(const std::vector<uint16_t>& units)
{
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        // The bounds test comes before the look ahead. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600, and ++i consumes the low half.
        if (IsHighSurrogate(c) && i + 1 < units.size() && IsLowSurrogate(units[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
        else if (IsHighSurrogate(c) || IsLowSurrogate(c))
            c = kReplacement; // its partner is missing; the next unit is read on its own
        AppendUtf8(out, c);
    }
    return out;
}
