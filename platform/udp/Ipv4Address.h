#pragma once
// Dotted-quad IPv4 text, read the one way both socket backends accept it.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace udp {

// The four octets, in network order, of exactly four decimal numbers 0..255 joined by dots, as
// inet_pton(AF_INET) reads them: no leading zeros ("01.2.3.4" is not an address, since older
// readers take 01 as octal), no signs, no spaces, nothing before or after; nothing otherwise.
std::optional<std::array<uint8_t, 4>> ParseIpv4Address(std::string_view text);

} // namespace udp
