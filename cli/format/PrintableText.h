#pragma once
// Text that is safe on a terminal and in JSON, whatever bytes it came from. A datagram's bytes
// are whatever a peer chose to send, and an adapter's name whatever its owner typed: a raw ESC or
// other control would reach the terminal as a control sequence, a bidirectional control would
// reorder what the line shows, and bytes that are not UTF-8 would make a JSON writer fail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// Valid UTF-8 stays as it is (a name in Cyrillic reads as written), except the backslash, which
// is doubled. Each byte of a control character (C0, DEL, C1: U+0080..U+009F), of a line or
// paragraph separator (U+2028, U+2029), of a bidirectional control (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) and each byte that does not start a valid sequence (a lone
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, a cut sequence) becomes
// \xHH (two lower-case hex digits). The result is valid UTF-8 without any of those characters.
std::string PrintableText(const uint8_t* bytes, size_t size);
std::string PrintableText(std::string_view text);

// The length of the valid UTF-8 sequence that starts at `bytes[at]`, 0 when none starts there.
size_t Utf8SequenceLength(const uint8_t* bytes, size_t size, size_t at);

// Every byte as two lower-case hex digits: the exact bytes, for a program to compare.
std::string HexText(std::string_view bytes);

} // namespace cli
