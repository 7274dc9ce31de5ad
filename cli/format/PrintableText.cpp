#include "format/PrintableText.h"

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void EscapeBytes(std::string& text, const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        text += "\\x";
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xf];
    }
}

// The code point of a valid sequence of `length` bytes.
uint32_t CodePoint(const uint8_t* s, size_t length)
{
    if (length == 1)
        return s[0];
    uint32_t c = s[0] & (0x7f >> length);
    for (size_t i = 1; i < length; ++i)
        c = (c << 6) | (s[i] & 0x3f);
    return c;
}

// What may move the cursor, end a line or reorder the text around it: shown as its bytes.
bool Hidden(uint32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

size_t Utf8SequenceLength(const uint8_t* bytes, size_t size, size_t at)
{
    const uint8_t lead = bytes[at];
    if (lead < 0x80)
        return 1;
    const size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                          : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                         : 0; // 0x80..0xc1: a continuation or an overlong lead
    if (!length || at + length > size)
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((bytes[at + i] & 0xc0) != 0x80)
            return 0;
    const uint8_t second = bytes[at + 1];
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second > 0x8f))
        return 0; // overlong, a surrogate, or past U+10FFFF
    return length;
}

std::string PrintableText(const uint8_t* bytes, size_t size)
{
    std::string text;
    text.reserve(size);
    for (size_t at = 0; at < size;) {
        const size_t length = Utf8SequenceLength(bytes, size, at);
        if (!length) {
            EscapeBytes(text, bytes + at, 1); // the bytes after it are looked at on their own
            ++at;
            continue;
        }
        if (Hidden(CodePoint(bytes + at, length)))
            EscapeBytes(text, bytes + at, length);
        else if (bytes[at] == '\\')
            text += "\\\\";
        else
            text.append(reinterpret_cast<const char*>(bytes + at), length);
        at += length;
    }
    return text;
}

std::string PrintableText(std::string_view text)
{
    return PrintableText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string HexText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xff would give a negative index into kHex without
        // this cast.
        const auto b = static_cast<uint8_t>(c);
        text += kHex[b >> 4];
        text += kHex[b & 0xf];
    }
    return text;
}

} // namespace cli
