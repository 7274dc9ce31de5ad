#pragma once
// The census datagram: what a watch tells its segment once an interval and link, on the probe's
// own port, so that every watch there learns who hears it. Every copy of the program takes any
// datagram of its computer name's length (at most 1023 bytes) for its echo, so a census datagram
// is never shorter than 1024 bytes; it is never longer than one unfragmented datagram on its link
// (a lost fragment would lose it whole), so a long census is split into pieces.
//
// Layout, integers big-endian:
//   0  8  magic "PLUGCNS\0"
//   8  1  version (1)
//   9  1  flags: bit 0 the sender is leaving (it stops cleanly); the other bits are sent as 0
//  10  1  piece index, from 0
//  11  1  piece count, 1 to kCensusMaxPieces
//  12  4  census id: the sender's number for this census, shared by its pieces
//  16  4  the sender's watch interval in milliseconds
//  20  4  the sender's address on the link
//  24  1  the link's prefix length
//  25  1  reserved (0)
//  26  2  N, the addresses in this piece
//  28 4N  the hosts the sender heard on the link within its census window
//   then zero bytes up to kCensusMinBytes
// A datagram from a peer is untrusted: it is parsed with bounds and never trusted further.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

inline constexpr size_t kCensusMinBytes = 1024;
// IPv4 and UDP headers: a datagram of the link's MTU less these leaves unfragmented.
inline constexpr size_t kUdpIpv4Headers = 28;
// The smallest MTU that carries an unfragmented census datagram.
inline constexpr size_t kCensusMinMtu = kCensusMinBytes + kUdpIpv4Headers;
inline constexpr size_t kCensusMaxPieces = 16;
// The largest UDP payload over IPv4: a longer datagram cannot have been sent.
inline constexpr size_t kCensusMaxBytes = 65507;
// The interval a census may carry: the watch's own bounds.
inline constexpr uint32_t kCensusMinIntervalMs = 2000;
inline constexpr uint32_t kCensusMaxIntervalMs = 7u * 24 * 3600 * 1000;

struct CensusMessage {
    bool leaving = false;
    uint8_t piece = 0;
    uint8_t pieces = 1;
    uint32_t censusId = 0;
    uint32_t intervalMs = 0;
    std::string linkAddress; // dotted quad
    uint8_t prefixLength = 0;
    std::vector<std::string> heard; // dotted quads, this piece's
    // With CensusList::Numbers instead: the same hosts as numbers, the first octet highest.
    std::vector<uint32_t> heardNumbers;

    bool operator==(const CensusMessage&) const = default;
};

enum class CensusParse {
    Ok,
    NotCensus, // no magic, or too short to be one: another program's datagram, or a probe
    Malformed, // it carries the magic but breaks the layout: counted, ignored
};

// Whether a datagram is a census one, well formed or not (ParseCensus would not say NotCensus):
// long enough and with the magic.
bool IsCensusDatagram(const void* data, size_t size);

// How the hosts heard are read: as text, or as numbers for a reader that only compares them
// (a watch reads every peer's census each interval: no text for a few hundred hosts each time).
enum class CensusList { Text, Numbers };

// Reads one datagram into `out` (filled only on Ok). The flags other than leaving, the reserved
// byte and whatever follows the list are ignored, so that a later version may use them.
CensusParse ParseCensus(const void* data, size_t size, CensusMessage& out, CensusList list = CensusList::Text);

// `header` (its leaving, census id, interval, address and prefix) with `heard` split into as few
// pieces as fit `maxBytes` each (at most kCensusMaxBytes), every piece padded to kCensusMinBytes;
// the pieces share the census id and number themselves. An empty `heard` still makes one piece:
// the host says it is there, or leaving. None when `maxBytes` is below kCensusMinBytes or when
// the header would not parse (an address that is no host, an interval or prefix out of range).
// An entry of `heard` that is no host's dotted quad is left out: it would spoil its piece. A
// census that would need more than kCensusMaxPieces pieces is cut: the first addresses of `heard`,
// in its order, that kCensusMaxPieces pieces hold are sent, the rest not.
std::vector<std::string> EncodeCensus(const CensusMessage& header, const std::vector<std::string>& heard,
                                      size_t maxBytes);

} // namespace cli
