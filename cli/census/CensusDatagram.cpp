/*
 * Turns a census message into padded datagrams and back, with one fixed big-endian header shared
 * by both directions. Encoding first drops addresses that cannot be sent, then cuts the rest into
 * pieces that each repeat the header. Parsing takes one piece at a time: it recognises the magic,
 * checks each field it relies on against its range and the real size, and fills the caller's
 * message last. Both directions use the same host and interval tests, so what the encoder emits
 * passes the parser. No state is kept between calls; gathering the pieces of one census is left to
 * the caller.
 */
#include "CensusDatagram.h"

#include "census/Ipv4Network.h"
#include "udp/Ipv4Address.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace cli {

namespace {

constexpr char kMagic[8] = {'P', 'L', 'U', 'G', 'C', 'N', 'S', '\0'};
constexpr uint8_t kVersion = 1;
constexpr uint8_t kLeavingFlag = 0x01;
constexpr size_t kHeaderBytes = 28;
constexpr size_t kAddressBytes = 4;
constexpr uint8_t kMaxPrefix = 32;

using Octets = std::array<uint8_t, 4>;

uint16_t Read16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

uint32_t Read32(const uint8_t* at)
{
    // Each byte is widened before its shift: a first octet of 128 or more, promoted only to a
    // signed int, would be shifted into the sign bit.
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | static_cast<uint32_t>(at[3]);
}

void Write16(std::string& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xff);
}

void Write32(std::string& bytes, size_t at, uint32_t value)
{
    // The shift runs 24, 16, 8, 0, so the highest byte lands first, as Read32 expects.
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
}

// 0.0.0.0 and 255.255.255.255 are no host: a datagram naming one is broken.
bool IsHost(const Octets& octets)
{
    const bool zero = std::all_of(octets.begin(), octets.end(), [](uint8_t o) { return o == 0; });
    const bool all = std::all_of(octets.begin(), octets.end(), [](uint8_t o) { return o == 0xff; });
    return !zero && !all;
}

std::string DottedQuad(const uint8_t* at)
{
    return AddressText(Read32(at));
}

std::optional<Octets> HostAddress(const std::string& text)
{
    const auto octets = udp::ParseIpv4Address(text);
    if (!octets || !IsHost(*octets))
        return std::nullopt;
    return octets;
}

bool IntervalInRange(uint32_t ms)
{
    return ms >= kCensusMinIntervalMs && ms <= kCensusMaxIntervalMs;
}

} // namespace

bool IsCensusDatagram(const void* data, size_t size)
{
    // The size is compared first, so memcmp never reads past a short datagram.
    return size >= kCensusMinBytes && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

CensusParse ParseCensus(const void* data, size_t size, CensusMessage& out, CensusList list)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Passing this guarantees at least kCensusMinBytes, which is what makes the fixed header reads
    // below stay in bounds.
    if (!IsCensusDatagram(data, size))
        return CensusParse::NotCensus;
    if (size > kCensusMaxBytes || bytes[8] != kVersion)
        return CensusParse::Malformed;
    const uint8_t piece = bytes[10];
    const uint8_t pieces = bytes[11];
    if (pieces == 0 || pieces > kCensusMaxPieces || piece >= pieces)
        return CensusParse::Malformed;
    const uint32_t intervalMs = Read32(bytes + 16);
    const uint8_t prefixLength = bytes[24];
    const size_t count = Read16(bytes + 26);
    // The sender's count is held against the bytes that really arrived before the loop reads any
    // address. In 1024 bytes there is room for (1024 - 28) / 4 = 249 addresses; a count of 250
    // needs 1028 and is malformed.
    if (!IntervalInRange(intervalMs) || prefixLength > kMaxPrefix || kHeaderBytes + kAddressBytes * count > size)
        return CensusParse::Malformed;
    const Octets link = {bytes[20], bytes[21], bytes[22], bytes[23]};
    if (!IsHost(link))
        return CensusParse::Malformed;
    // The lists are built aside so that a bad address halfway through leaves `out` untouched.
    std::vector<std::string> heard;
    std::vector<uint32_t> numbers;
    if (list == CensusList::Text)
        heard.reserve(count);
    else
        numbers.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* at = bytes + kHeaderBytes + kAddressBytes * i;
        if (!IsHost({at[0], at[1], at[2], at[3]}))
            return CensusParse::Malformed;
        if (list == CensusList::Text)
            heard.push_back(DottedQuad(at));
        else
            numbers.push_back(Read32(at));
    }
    out.leaving = (bytes[9] & kLeavingFlag) != 0;
    out.piece = piece;
    out.pieces = pieces;
    out.censusId = Read32(bytes + 12);
    out.intervalMs = intervalMs;
    out.linkAddress = DottedQuad(bytes + 20);
    out.prefixLength = prefixLength;
    // Both lists are moved in, so the form that was not asked for ends up empty even if `out` held
    // an earlier message.
    out.heard = std::move(heard);
    out.heardNumbers = std::move(numbers);
    return CensusParse::Ok;
}

std::vector<std::string> EncodeCensus(const CensusMessage& header, const std::vector<std::string>& heard,
                                      size_t maxBytes)
{
    const auto link = HostAddress(header.linkAddress);
    if (maxBytes < kCensusMinBytes || !link || !IntervalInRange(header.intervalMs) ||
        header.prefixLength > kMaxPrefix)
        return {};
    maxBytes = std::min(maxBytes, kCensusMaxBytes);
    // At least 249, since maxBytes is 1024 or more here, so the divisions below never meet zero;
    // at most 16369, which fits the 16-bit count.
    const size_t perPiece = (maxBytes - kHeaderBytes) / kAddressBytes;

    std::vector<Octets> addresses;
    addresses.reserve(std::min(heard.size(), perPiece * kCensusMaxPieces));
    for (const std::string& text : heard) {
        // The limit counts addresses kept, not entries read, so a skipped entry takes no room. It
        // also holds the piece count to kCensusMaxPieces, which the parser demands.
        if (addresses.size() == perPiece * kCensusMaxPieces)
            break; // the rest does not fit
        if (const auto octets = HostAddress(text))
            addresses.push_back(*octets);
    }

    // Rounds up: with 249 to a piece, 249 addresses make one piece and 250 make two. No address
    // gives 0, raised to 1 so that the header still goes out.
    const size_t pieces = std::max<size_t>(1, (addresses.size() + perPiece - 1) / perPiece);
    std::vector<std::string> datagrams;
    datagrams.reserve(pieces);
    for (size_t piece = 0; piece < pieces; ++piece) {
        const size_t first = piece * perPiece;
        const size_t count = std::min(perPiece, addresses.size() - first);
        // The zero fill supplies the reserved byte and the padding. A last piece with one address
        // needs 32 bytes but is still made 1024 long.
        std::string bytes(std::max(kCensusMinBytes, kHeaderBytes + kAddressBytes * count), '\0');
        std::memcpy(&bytes[0], kMagic, sizeof kMagic);
        bytes[8] = static_cast<char>(kVersion);
        bytes[9] = static_cast<char>(header.leaving ? kLeavingFlag : 0);
        bytes[10] = static_cast<char>(piece);
        bytes[11] = static_cast<char>(pieces);
        Write32(bytes, 12, header.censusId);
        Write32(bytes, 16, header.intervalMs);
        std::memcpy(&bytes[20], link->data(), link->size());
        bytes[24] = static_cast<char>(header.prefixLength);
        Write16(bytes, 26, static_cast<uint16_t>(count));
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&bytes[kHeaderBytes + kAddressBytes * i], addresses[first + i].data(), kAddressBytes);
        datagrams.push_back(std::move(bytes));
    }
    return datagrams;
}

} // namespace cli
