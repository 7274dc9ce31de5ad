// The census datagram: its bytes on the wire, its split into pieces, and the reader's verdict on
// every datagram a peer (or anybody else) may send.
#include "census/CensusDatagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using cli::CensusMessage;
using cli::CensusParse;
using cli::kCensusMaxBytes;
using cli::kCensusMaxPieces;
using cli::kCensusMinBytes;

// A 1500-byte Ethernet MTU less the 20-byte IPv4 and 8-byte UDP headers. The 28 subtracted below
// is the census header's own, a different 28.
constexpr size_t kEthernet = 1472;
// Addresses a piece holds: (bytes - 28-byte header) / 4.
constexpr size_t kPerPieceEthernet = (kEthernet - 28) / 4; // 361
// Both divisions come out even (28 + 4 * 361 = 1472, 28 + 4 * 249 = 1024), so a full piece at
// either size ends on its last byte with no padding.
constexpr size_t kPerPieceMinimum = (kCensusMinBytes - 28) / 4; // 249

// A header that encodes and parses as it stands. Tests change one field and blame the result on
// that field, so each value here has to stay valid. The list and the piece numbers are not set:
// EncodeCensus takes the list as its own argument and numbers the pieces itself.
CensusMessage Header()
{
    CensusMessage header;
    header.censusId = 42;
    header.intervalMs = 30000;
    header.linkAddress = "198.51.100.7";
    header.prefixLength = 24;
    return header;
}

// `count` distinct host addresses: 10.0.0.1, 10.0.0.2, ...
std::vector<std::string> Addresses(size_t count)
{
    std::vector<std::string> addresses;
    for (size_t i = 1; i <= count; ++i)
        addresses.push_back("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                            std::to_string(i % 256));
    return addresses;
}

// Passes the length along with the bytes, since a datagram holds zero bytes from its magic on and
// cannot be read as a C string. The list comes back as text in `heard`, the default form.
CensusParse Parse(const std::string& datagram, CensusMessage& out)
{
    return cli::ParseCensus(datagram.data(), datagram.size(), out);
}

// Where char is signed, a byte such as 0xa0 would read as -96 and compare unequal to 160; the cast
// makes it 160 on every platform.
uint8_t At(const std::string& bytes, size_t at)
{
    return static_cast<uint8_t>(bytes[at]);
}

TEST(CensusDatagram, LaysOutTheHeaderAndListBigEndianAndPadsWithZeros)
{
    CensusMessage header = Header();
    header.leaving = true;
    // Four different bytes, so that a swapped or shifted byte order shows at once.
    header.censusId = 0x01020304;
    header.intervalMs = 100000; // 0x000186a0
    const auto datagrams = cli::EncodeCensus(header, {"192.0.2.1", "192.0.2.200"}, kEthernet);
    ASSERT_EQ(datagrams.size(), 1u);
    const std::string& d = datagrams[0];
    // Header and two addresses take only 28 + 8 = 36 bytes; the rest up to the minimum is padding.
    ASSERT_EQ(d.size(), kCensusMinBytes);
    const std::vector<uint8_t> expected = {
        'P', 'L', 'U', 'G', 'C', 'N', 'S', 0, // magic
        1,                                     // version
        0x01,                                  // flags: leaving
        0, 1,                                  // piece 0 of 1
        0x01, 0x02, 0x03, 0x04,                // census id
        0x00, 0x01, 0x86, 0xa0,                // interval, ms
        198, 51, 100, 7,                       // link address
        24, 0,                                 // prefix, reserved
        0, 2,                                  // two addresses
        192, 0, 2, 1, 192, 0, 2, 200,
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(At(d, i), expected[i]) << "byte " << i;
    // ASSERT rather than EXPECT: one wrong padding byte ends the test instead of reporting up to
    // 988 of them.
    for (size_t i = expected.size(); i < d.size(); ++i)
        ASSERT_EQ(At(d, i), 0) << "padding byte " << i;
}

// One list and size limit with the outcome expected of them. `sent` is below `addresses` only
// where the list needs more than sixteen pieces and its tail is dropped.
struct SplitCase {
    const char* name;
    size_t addresses;
    size_t maxBytes;
    size_t pieces;
    size_t sent; // addresses that go out
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CensusSplit : public ::testing::TestWithParam<SplitCase> {};

// Encodes the list, parses each piece by itself and joins the lists in sending order. The joined
// list equals the input only if no address is lost, repeated or moved at a piece boundary.
TEST_P(CensusSplit, SplitsIntoTheFewestPiecesThatParseBackToTheList)
{
    const SplitCase& c = GetParam();
    const std::vector<std::string> heard = Addresses(c.addresses);
    const auto datagrams = cli::EncodeCensus(Header(), heard, c.maxBytes);
    ASSERT_EQ(datagrams.size(), c.pieces);

    std::vector<std::string> joined;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        EXPECT_GE(datagrams[i].size(), kCensusMinBytes);
        // The limit is the smaller of the two, since a case may ask for more bytes than a datagram
        // can carry.
        EXPECT_LE(datagrams[i].size(), std::min(c.maxBytes, kCensusMaxBytes));
        CensusMessage piece;
        ASSERT_EQ(Parse(datagrams[i], piece), CensusParse::Ok);
        EXPECT_EQ(piece.piece, i);
        EXPECT_EQ(piece.pieces, c.pieces);
        EXPECT_FALSE(piece.leaving);
        EXPECT_EQ(piece.censusId, 42u);
        EXPECT_EQ(piece.intervalMs, 30000u);
        EXPECT_EQ(piece.linkAddress, "198.51.100.7");
        EXPECT_EQ(piece.prefixLength, 24);
        // Every piece but the last is full: no piece more than needed.
        if (i + 1 < datagrams.size()) {
            // With 1000 addresses at 1472 bytes the pieces hold 361, 361 and 278; only the last
            // may fall short.
            EXPECT_EQ(piece.heard.size(), (std::min(c.maxBytes, kCensusMaxBytes) - 28) / 4);
        }
        joined.insert(joined.end(), piece.heard.begin(), piece.heard.end());
    }
    // A list that is cut keeps its beginning: of 5781 addresses at 1472 bytes, the first 16 * 361
    // = 5776 arrive and the last five do not.
    EXPECT_EQ(joined, std::vector<std::string>(heard.begin(), heard.begin() + static_cast<long>(c.sent)));
}

// The counts sit on both sides of each boundary. At the minimum, 1000 addresses need five pieces
// because four hold 996, and 5000 are cut to 16 * 249 = 3984. The largest datagram holds 16369, so
// 20000 take two; the 200000-byte limit would fit them in one if it were not capped. The names
// become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lists, CensusSplit,
    ::testing::Values(
        SplitCase{"NobodyHeard", 0, kEthernet, 1, 0}, SplitCase{"AFew", 3, kEthernet, 1, 3},
        SplitCase{"OnePieceFull", kPerPieceEthernet, kEthernet, 1, kPerPieceEthernet},
        SplitCase{"OneMoreThanAPiece", kPerPieceEthernet + 1, kEthernet, 2, kPerPieceEthernet + 1},
        SplitCase{"ThousandOnEthernet", 1000, kEthernet, 3, 1000},
        SplitCase{"AtTheMinimumOnePiece", kPerPieceMinimum, kCensusMinBytes, 1, kPerPieceMinimum},
        SplitCase{"ThousandAtTheMinimum", 1000, kCensusMinBytes, 5, 1000},
        SplitCase{"SixteenPiecesFull", kPerPieceEthernet * 16, kEthernet, 16, kPerPieceEthernet * 16},
        SplitCase{"MoreThanSixteenPiecesIsCut", kPerPieceEthernet * 16 + 5, kEthernet, 16, kPerPieceEthernet * 16},
        SplitCase{"FarMoreAtTheMinimumIsCut", 5000, kCensusMinBytes, 16, kPerPieceMinimum * 16},
        // The largest datagram holds (65507 - 28) / 4 addresses; a larger maxBytes is no larger.
        SplitCase{"LargestDatagram", 20000, kCensusMaxBytes, 2, 20000},
        SplitCase{"BeyondTheLargestDatagram", 20000, 200000, 2, 20000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CensusDatagram, SaysLeavingInEveryPiece)
{
    CensusMessage header = Header();
    header.leaving = true;
    // 400 addresses make two pieces, 361 and 39, so the flag is checked beyond the first one.
    const auto datagrams = cli::EncodeCensus(header, Addresses(400), kEthernet);
    ASSERT_EQ(datagrams.size(), 2u);
    for (const std::string& d : datagrams) {
        CensusMessage piece;
        ASSERT_EQ(Parse(d, piece), CensusParse::Ok);
        EXPECT_TRUE(piece.leaving);
    }
    // A host that heard nobody still says it leaves.
    const auto alone = cli::EncodeCensus(header, {}, kEthernet);
    // An empty list still gives one datagram; giving none would lose the leaving notice.
    ASSERT_EQ(alone.size(), 1u);
    CensusMessage message;
    ASSERT_EQ(Parse(alone[0], message), CensusParse::Ok);
    EXPECT_TRUE(message.leaving);
    EXPECT_TRUE(message.heard.empty());
}

// Read as numbers, a census lists the same hosts as read as text, first octet highest.
TEST(CensusDatagram, ReadAsNumbersListsTheSameHosts)
{
    const std::vector<std::string> heard = {"198.51.100.2", "10.0.0.1", "203.0.113.254"};
    const auto datagrams = cli::EncodeCensus(Header(), heard, kEthernet);
    ASSERT_EQ(datagrams.size(), 1u);
    CensusMessage text, numbers;
    ASSERT_EQ(cli::ParseCensus(datagrams[0].data(), datagrams[0].size(), text), CensusParse::Ok);
    ASSERT_EQ(cli::ParseCensus(datagrams[0].data(), datagrams[0].size(), numbers, cli::CensusList::Numbers),
              CensusParse::Ok);
    EXPECT_EQ(text.heard, heard);
    EXPECT_TRUE(text.heardNumbers.empty());
    EXPECT_TRUE(numbers.heard.empty());
    EXPECT_EQ(numbers.heardNumbers, (std::vector<uint32_t>{0xC6336402u, 0x0A000001u, 0xCB0071FEu}));
    // The two lists are made alike so that the comparison is left with the header fields.
    numbers.heard = text.heard;
    numbers.heardNumbers.clear();
    EXPECT_EQ(numbers, text) << "the header reads the same either way";
}

TEST(CensusDatagram, SendsNoneWhereNoPieceFitsOrTheHeaderWouldNotParse)
{
    // A limit one byte under the minimum gives no datagram at all rather than one the reader would
    // take for another program's.
    EXPECT_TRUE(cli::EncodeCensus(Header(), Addresses(3), kCensusMinBytes - 1).empty());
    EXPECT_TRUE(cli::EncodeCensus(Header(), {}, 0).empty());
    EXPECT_EQ(cli::EncodeCensus(Header(), Addresses(3), kCensusMinBytes).size(), 1u);

    // Each entry breaks one field. The numeric limits and the zero and broadcast addresses are
    // ones the parser refuses too, as the Mutations cases show, so the sender stays silent instead
    // of sending a census its peers would discard.
    const std::vector<std::function<void(CensusMessage&)>> broken = {
        [](CensusMessage& h) { h.linkAddress = ""; },
        [](CensusMessage& h) { h.linkAddress = "0.0.0.0"; },
        [](CensusMessage& h) { h.linkAddress = "255.255.255.255"; },
        [](CensusMessage& h) { h.linkAddress = "198.51.100"; },
        [](CensusMessage& h) { h.intervalMs = cli::kCensusMinIntervalMs - 1; },
        [](CensusMessage& h) { h.intervalMs = cli::kCensusMaxIntervalMs + 1; },
        [](CensusMessage& h) { h.prefixLength = 33; },
    };
    for (size_t i = 0; i < broken.size(); ++i) {
        // A fresh header each time, so that one entry's fault does not carry over and hide that
        // the next is accepted.
        CensusMessage header = Header();
        broken[i](header);
        EXPECT_TRUE(cli::EncodeCensus(header, Addresses(3), kEthernet).empty()) << "header " << i;
    }
}

TEST(CensusDatagram, LeavesOutListEntriesThatAreNoHost)
{
    const std::vector<std::string> heard = {"10.0.0.1",  "0.0.0.0",   "255.255.255.255", "not an address",
                                            "01.2.3.4", "10.0.0.2 ", "10.0.0.3"};
    const auto datagrams = cli::EncodeCensus(Header(), heard, kEthernet);
    ASSERT_EQ(datagrams.size(), 1u);
    CensusMessage message;
    ASSERT_EQ(Parse(datagrams[0], message), CensusParse::Ok);
    EXPECT_EQ(message.heard, (std::vector<std::string>{"10.0.0.1", "10.0.0.3"}));
}

// One change to a valid datagram (three addresses, 1024 bytes) and the verdict it earns.
struct MutationCase {
    const char* name;
    // Edits the datagram in place and may change its length as well as its bytes.
    std::function<void(std::string&)> mutate;
    CensusParse expected;
};

// Writes the highest byte first, as the wire has it: 0x0a000001 becomes 0a 00 00 01. The datagram
// must already reach `at + 4`, for nothing here makes it longer.
void Put32(std::string& d, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        d[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The 16-bit counterpart, used for the address count at byte 26: 249 becomes 00 f9.
void Put16(std::string& d, size_t at, uint16_t value)
{
    d[at] = static_cast<char>(value >> 8);
    d[at + 1] = static_cast<char>(value);
}

void PrintTo(const MutationCase& c, std::ostream* os)
{
    *os << c.name;
}

class CensusVerdict : public ::testing::TestWithParam<MutationCase> {};

// NotCensus is for data too short or without the magic; Malformed is for data that has the magic
// but breaks a rule after it. Each case starts from the same valid datagram, so its one change
// decides the verdict.
TEST_P(CensusVerdict, TellsMalformedFromAnotherProgramsDatagram)
{
    const MutationCase& c = GetParam();
    const auto valid = cli::EncodeCensus(Header(), {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, kEthernet);
    ASSERT_EQ(valid.size(), 1u);
    // The mutations write at fixed offsets, which hold only for this size and these three
    // addresses: the list fills bytes 28 to 39 and padding starts at 40.
    ASSERT_EQ(valid[0].size(), kCensusMinBytes);
    std::string datagram = valid[0];
    c.mutate(datagram);

    // Holds values no valid datagram gives, so any write to the output before a failed verdict
    // shows in the comparison below.
    CensusMessage untouched;
    untouched.linkAddress = "untouched";
    untouched.heard = {"untouched"};
    CensusMessage out = untouched;
    EXPECT_EQ(Parse(datagram, out), c.expected);
    if (c.expected != CensusParse::Ok) {
        EXPECT_EQ(out, untouched) << "a datagram that did not parse changed the message";
    } else {
        EXPECT_EQ(out.linkAddress, "198.51.100.7");
    }
}

// Changes nothing: it proves that the unmodified datagram parses, without which the Malformed
// verdicts would tell little.
const auto Keep = [](std::string&) {};

// Offsets used below: version 8, flags 9, piece 10, piece count 11, interval 16, link address 20,
// prefix 24, reserved 25, address count 26, list from 28. Limits are tried on both sides, the last
// accepted value and the first refused one.
INSTANTIATE_TEST_SUITE_P(
    Mutations, CensusVerdict,
    ::testing::Values(
        MutationCase{"Valid", Keep, CensusParse::Ok},
        // Not a census at all: too short, or without the magic.
        MutationCase{"Empty", [](std::string& d) { d.clear(); }, CensusParse::NotCensus},
        MutationCase{"OneByteShort", [](std::string& d) { d.resize(kCensusMinBytes - 1); }, CensusParse::NotCensus},
        MutationCase{"MagicFirstByte", [](std::string& d) { d[0] = 'p'; }, CensusParse::NotCensus},
        MutationCase{"MagicNulByte", [](std::string& d) { d[7] = 'S'; }, CensusParse::NotCensus},
        MutationCase{"SomeoneElsesKilobyte", [](std::string& d) { d.assign(kCensusMinBytes, 'x'); },
                     CensusParse::NotCensus},
        // With the magic, each rule broken once.
        MutationCase{"LargestDatagram", [](std::string& d) { d.resize(kCensusMaxBytes); }, CensusParse::Ok},
        MutationCase{"LargerThanAnyDatagram", [](std::string& d) { d.resize(kCensusMaxBytes + 1); },
                     CensusParse::Malformed},
        MutationCase{"VersionZero", [](std::string& d) { d[8] = 0; }, CensusParse::Malformed},
        MutationCase{"VersionTwo", [](std::string& d) { d[8] = 2; }, CensusParse::Malformed},
        MutationCase{"UnknownFlagsIgnored", [](std::string& d) { d[9] = static_cast<char>(0xfe); }, CensusParse::Ok},
        MutationCase{"NoPieces", [](std::string& d) { d[11] = 0; }, CensusParse::Malformed},
        MutationCase{"SixteenPieces", [](std::string& d) {
                         // Pieces count from 0, so 15 is the last of sixteen.
                         d[10] = 15;
                         d[11] = 16;
                     }, CensusParse::Ok},
        MutationCase{"SeventeenPieces", [](std::string& d) { d[11] = 17; }, CensusParse::Malformed},
        MutationCase{"PieceIsTheCount", [](std::string& d) { d[10] = 1; }, CensusParse::Malformed},
        MutationCase{"PieceBeyondSixteen", [](std::string& d) {
                         // The count is allowed here; it is the piece number, equal to the count,
                         // that is out of range.
                         d[10] = 16;
                         d[11] = 16;
                     }, CensusParse::Malformed},
        MutationCase{"IntervalShortest", [](std::string& d) { Put32(d, 16, cli::kCensusMinIntervalMs); },
                     CensusParse::Ok},
        MutationCase{"IntervalTooShort", [](std::string& d) { Put32(d, 16, cli::kCensusMinIntervalMs - 1); },
                     CensusParse::Malformed},
        MutationCase{"IntervalZero", [](std::string& d) { Put32(d, 16, 0); }, CensusParse::Malformed},
        MutationCase{"IntervalLongest", [](std::string& d) { Put32(d, 16, cli::kCensusMaxIntervalMs); },
                     CensusParse::Ok},
        MutationCase{"IntervalTooLong", [](std::string& d) { Put32(d, 16, cli::kCensusMaxIntervalMs + 1); },
                     CensusParse::Malformed},
        MutationCase{"IntervalAllOnes", [](std::string& d) { Put32(d, 16, 0xffffffff); }, CensusParse::Malformed},
        MutationCase{"LinkAddressZero", [](std::string& d) { Put32(d, 20, 0); }, CensusParse::Malformed},
        MutationCase{"LinkAddressBroadcast", [](std::string& d) { Put32(d, 20, 0xffffffff); }, CensusParse::Malformed},
        MutationCase{"PrefixThirtyTwo", [](std::string& d) { d[24] = 32; }, CensusParse::Ok},
        MutationCase{"PrefixThirtyThree", [](std::string& d) { d[24] = 33; }, CensusParse::Malformed},
        MutationCase{"ReservedIgnored", [](std::string& d) { d[25] = static_cast<char>(0xab); }, CensusParse::Ok},
        MutationCase{"PaddingIgnored", [](std::string& d) {
                         // The very last byte and the first one after the list: padding is sent as
                         // zeros but not checked on arrival.
                         d[kCensusMinBytes - 1] = 1;
                         d[40] = 'z';
                     },
                     CensusParse::Ok},
        MutationCase{"CountIntoThePadding", [](std::string& d) { Put16(d, 26, 4); }, CensusParse::Malformed},
        MutationCase{"ListFillsTheDatagram",
                     [](std::string& d) {
                         // 249 addresses end exactly at byte 1024; one more would need 1028.
                         Put16(d, 26, static_cast<uint16_t>(kPerPieceMinimum));
                         // The slots need real hosts, because a zero left over from the padding is
                         // refused as an address. That is also why a count of 4 over three
                         // addresses is malformed.
                         for (size_t i = 0; i < kPerPieceMinimum; ++i)
                             Put32(d, 28 + 4 * i, 0x0a000001 + static_cast<uint32_t>(i));
                     },
                     CensusParse::Ok},
        MutationCase{"ListOneAddressPastTheEnd", [](std::string& d) { Put16(d, 26, static_cast<uint16_t>(kPerPieceMinimum + 1)); },
                     CensusParse::Malformed},
        MutationCase{"ListCountAllOnes", [](std::string& d) { Put16(d, 26, 0xffff); }, CensusParse::Malformed},
        MutationCase{"ListedZero", [](std::string& d) { Put32(d, 32, 0); }, CensusParse::Malformed},
        MutationCase{"ListedBroadcast", [](std::string& d) { Put32(d, 36, 0xffffffff); }, CensusParse::Malformed}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CensusDatagram, ReadsTheLeavingBitAloneAmongTheFlags)
{
    const auto datagrams = cli::EncodeCensus(Header(), Addresses(2), kEthernet);
    ASSERT_EQ(datagrams.size(), 1u);
    // 0xfe sets each bit but the leaving one and 0xff sets them all, so the unknown bits neither
    // raise the flag nor mask it.
    for (const auto& [flags, leaving] : {std::pair<uint8_t, bool>{0x00, false}, {0x01, true}, {0xfe, false},
                                         {0xff, true}}) {
        std::string d = datagrams[0];
        d[9] = static_cast<char>(flags);
        CensusMessage message;
        ASSERT_EQ(Parse(d, message), CensusParse::Ok);
        EXPECT_EQ(message.leaving, leaving) << "flags " << int{flags};
    }
}

} // namespace
