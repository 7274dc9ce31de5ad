#pragma once
// Text that is safe on a terminal and in JSON, whatever bytes it came from. A datagram's bytes
// are whatever a peer chose to send: a raw ESC or other control byte would reach the terminal as
// a control sequence, and bytes that are not UTF-8 would make a JSON writer fail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// Printable ASCII (0x20..0x7e) stays as it is, except the backslash, which is doubled; every
// other byte becomes \xHH (two lower-case hex digits). The result is printable ASCII only.
std::string PrintableText(const uint8_t* bytes, size_t size);
std::string PrintableText(std::string_view text);

// Every byte as two lower-case hex digits: the exact bytes, for a program to compare.
std::string HexText(std::string_view bytes);

} // namespace cli
