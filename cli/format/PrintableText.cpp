/*
 * Escapes bytes through one table of hex digits, either only where they are not printable
 * (PrintableText) or throughout (HexText).
 */
#include "format/PrintableText.h"

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

} // namespace

std::string PrintableText(const uint8_t* bytes, size_t size)
{
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (b == '\\') {
            // Doubling keeps a typed \x1b, written \\x1b, apart from a real ESC byte, written
            // \x1b.
            text += "\\\\";
        } else if (b >= 0x20 && b < 0x7f) {
            text += static_cast<char>(b);
        } else {
            text += "\\x";
            text += kHex[b >> 4];
            text += kHex[b & 0xf];
        }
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
