// Fuzz target: the census datagram's reader and writer (cli/census/CensusDatagram.h).
//
// The input is one datagram as a peer's watch may send it. Whatever the bytes, the reader must
// read only inside them (they sit in a heap block of their exact size) and keep its promises:
// - it is NotCensus exactly when the datagram is shorter than 1024 bytes or lacks the magic;
// - a datagram it refuses leaves the message as it was;
// - what it reads obeys the layout's bounds: piece < pieces <= 16, the interval and prefix in
//   range, the list inside the datagram, every address a host's dotted quad;
// - what it reads writes back (one piece, at most 65507 bytes) to the same bytes, less the flags
//   other than leaving, the reserved byte and the padding, and reads again as the same message;
// - the same list split at a smaller size (from 1024 bytes) makes the fewest pieces, each of
//   1024 bytes to that size, which read back as that list in order; and the list repeated past
//   what 16 pieces hold is cut at 16 pieces.
#include "FuzzCheck.h"

#include "census/CensusDatagram.h"
#include "udp/Ipv4Address.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using cli::CensusMessage;
using cli::CensusParse;
using cli::kCensusMaxBytes;
using cli::kCensusMaxPieces;
using cli::kCensusMinBytes;

namespace {

constexpr size_t kHeaderBytes = 28;

CensusParse Parse(const std::string& datagram, CensusMessage& out)
{
    return cli::ParseCensus(datagram.data(), datagram.size(), out);
}

bool IsHostText(const std::string& text)
{
    const auto octets = udp::ParseIpv4Address(text);
    if (!octets)
        return false;
    const bool zero = std::all_of(octets->begin(), octets->end(), [](uint8_t o) { return o == 0; });
    const bool all = std::all_of(octets->begin(), octets->end(), [](uint8_t o) { return o == 0xff; });
    return !zero && !all;
}

void CheckBounds(const CensusMessage& m, size_t size)
{
    FUZZ_CHECK(size >= kCensusMinBytes && size <= kCensusMaxBytes, "a census of an impossible size was read");
    FUZZ_CHECK(m.pieces >= 1 && m.pieces <= kCensusMaxPieces && m.piece < m.pieces, "a piece out of its count");
    FUZZ_CHECK(m.intervalMs >= cli::kCensusMinIntervalMs && m.intervalMs <= cli::kCensusMaxIntervalMs,
               "an interval out of range");
    FUZZ_CHECK(m.prefixLength <= 32, "a prefix longer than 32 bits");
    FUZZ_CHECK(kHeaderBytes + 4 * m.heard.size() <= size, "more addresses than the datagram holds");
    FUZZ_CHECK(IsHostText(m.linkAddress), "a link address that is no host");
    for (const std::string& address : m.heard)
        FUZZ_CHECK(IsHostText(address), "a listed address that is no host");
}

// The bytes the writer must reproduce: the header and list, but the flags other than leaving, the
// piece numbers (one piece) and the reserved byte.
void CheckRewritten(const std::vector<uint8_t>& in, const std::string& out, size_t listed)
{
    const size_t used = kHeaderBytes + 4 * listed;
    FUZZ_CHECK(out.size() == std::max(kCensusMinBytes, used), "the rewritten datagram is not of its least size");
    const auto* o = reinterpret_cast<const uint8_t*>(out.data());
    FUZZ_CHECK(std::memcmp(o, in.data(), 9) == 0, "magic or version rewritten differently");
    FUZZ_CHECK(o[9] == (in[9] & 1), "the flags rewritten with more than leaving");
    FUZZ_CHECK(o[10] == 0 && o[11] == 1, "one piece not numbered 0 of 1");
    FUZZ_CHECK(std::memcmp(o + 12, in.data() + 12, 13) == 0, "id, interval, address or prefix rewritten differently");
    FUZZ_CHECK(o[25] == 0, "the reserved byte not written as 0");
    FUZZ_CHECK(std::memcmp(o + 26, in.data() + 26, used - 26) == 0, "the list rewritten differently");
    FUZZ_CHECK(std::all_of(o + used, o + out.size(), [](uint8_t b) { return b == 0; }), "padding that is not zero");
}

void CheckSplit(const CensusMessage& m, const std::vector<std::string>& heard, size_t maxBytes)
{
    const size_t perPiece = (maxBytes - kHeaderBytes) / 4;
    const size_t sent = std::min(heard.size(), perPiece * kCensusMaxPieces);
    const size_t pieces = std::max<size_t>(1, (sent + perPiece - 1) / perPiece);
    const std::vector<std::string> datagrams = cli::EncodeCensus(m, heard, maxBytes);
    FUZZ_CHECK(datagrams.size() == pieces, "not the fewest pieces");
    std::vector<std::string> joined;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        FUZZ_CHECK(datagrams[i].size() >= kCensusMinBytes && datagrams[i].size() <= maxBytes,
                   "a piece shorter than 1024 bytes or longer than asked");
        CensusMessage piece;
        FUZZ_CHECK(Parse(datagrams[i], piece) == CensusParse::Ok, "a piece that does not read back");
        FUZZ_CHECK(piece.piece == i && piece.pieces == pieces, "a piece misnumbered");
        FUZZ_CHECK(piece.leaving == m.leaving && piece.censusId == m.censusId && piece.intervalMs == m.intervalMs &&
                       piece.linkAddress == m.linkAddress && piece.prefixLength == m.prefixLength,
                   "a piece's header differs from the census's");
        joined.insert(joined.end(), piece.heard.begin(), piece.heard.end());
    }
    FUZZ_CHECK(std::equal(joined.begin(), joined.end(), heard.begin(), heard.begin() + static_cast<long>(sent)) &&
                   joined.size() == sent,
               "the pieces do not read back as the list, in order");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> datagram(data, data + size); // a block of its own, of its exact size
    CensusMessage untouched;
    untouched.linkAddress = "untouched";
    untouched.heard = {"untouched"};
    CensusMessage message = untouched;
    const CensusParse verdict = cli::ParseCensus(datagram.data(), datagram.size(), message);

    static const uint8_t kMagic[8] = {'P', 'L', 'U', 'G', 'C', 'N', 'S', 0};
    const bool census = size >= kCensusMinBytes && std::memcmp(datagram.data(), kMagic, sizeof kMagic) == 0;
    FUZZ_CHECK((verdict == CensusParse::NotCensus) == !census, "NotCensus for a datagram with the magic, or not for one without");
    if (verdict != CensusParse::Ok) {
        FUZZ_CHECK(message == untouched, "a refused datagram changed the message");
        return 0;
    }
    CheckBounds(message, size);
    FUZZ_CHECK(message.leaving == ((datagram[9] & 1) != 0), "leaving read from elsewhere than flag bit 0");

    const std::vector<std::string> rewritten = cli::EncodeCensus(message, message.heard, kCensusMaxBytes);
    FUZZ_CHECK(rewritten.size() == 1, "a census read from one datagram does not write back as one");
    CheckRewritten(datagram, rewritten[0], message.heard.size());
    CensusMessage again;
    FUZZ_CHECK(Parse(rewritten[0], again) == CensusParse::Ok, "the rewritten census does not read back");
    CensusMessage expected = message;
    expected.piece = 0;
    expected.pieces = 1;
    FUZZ_CHECK(again == expected, "the rewritten census reads back as another message");

    // A split size from 1024 bytes up, chosen by the input.
    const size_t splitAt = kCensusMinBytes + message.censusId % 512;
    CheckSplit(message, message.heard, splitAt);
    // One datagram the fuzzer makes (at most -max_len bytes) holds fewer addresses than 16
    // pieces: the list said over and over, for some inputs, reaches the cut.
    if ((message.censusId & 0x600) == 0x600 && !message.heard.empty()) {
        std::vector<std::string> longer;
        while (longer.size() <= (splitAt - kHeaderBytes) / 4 * kCensusMaxPieces)
            longer.insert(longer.end(), message.heard.begin(), message.heard.end());
        CheckSplit(message, longer, splitAt);
    }
    return 0;
}
