/*
 * Puts one table of strings through ParseIpv4Address and compares each result with the four octets
 * expected, or with nullopt where the text must be refused. On Linux the same row also goes to
 * inet_pton, so a wrong row fails just as a wrong parser does.
 */
#include "udp/Ipv4Address.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#ifdef __linux__
#include <arpa/inet.h>
#endif

using udp::ParseIpv4Address;

namespace {

using Octets = std::array<uint8_t, 4>;

struct AddressCase {
    std::string text;
    std::optional<Octets> octets;
};

// GoogleTest calls this when it prints a failing row. The quotes make the empty text and the rows
// with a leading or trailing space visible.
void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class Ipv4AddressTable : public ::testing::TestWithParam<AddressCase> {};

} // namespace

TEST_P(Ipv4AddressTable, ReadsDottedQuadsAsInetPtonDoes)
{
    const AddressCase& c = GetParam();
    EXPECT_EQ(ParseIpv4Address(c.text), c.octets);
#ifdef __linux__
    // The table itself is checked against the C library's reader, where there is one to ask.
    in_addr address{};
    // inet_pton takes a C string and stops at the first zero byte, so it would accept the
    // nine-byte row as 1.2.3.4. The search for a zero byte turns that into a refusal, as the table
    // expects.
    const bool pton = inet_pton(AF_INET, c.text.c_str(), &address) == 1 && c.text.find('\0') == std::string::npos;
    EXPECT_EQ(pton, c.octets.has_value()) << "inet_pton disagrees with the table";
    if (pton && c.octets) {
        // in_addr holds the address in network byte order, so its bytes lie in memory in the order
        // of the octets and need no swap.
        EXPECT_EQ(0, std::memcmp(&address, c.octets->data(), 4));
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ipv4AddressTable,
    ::testing::Values(
        AddressCase{"1.2.3.4", Octets{1, 2, 3, 4}}, AddressCase{"0.0.0.0", Octets{0, 0, 0, 0}},
        AddressCase{"255.255.255.255", Octets{255, 255, 255, 255}},
        AddressCase{"198.51.100.7", Octets{198, 51, 100, 7}}, AddressCase{"10.0.100.200", Octets{10, 0, 100, 200}},
        AddressCase{"01.2.3.4", std::nullopt}, AddressCase{"1.2.3.04", std::nullopt},
        AddressCase{"00.0.0.0", std::nullopt}, AddressCase{"1.2.3.0255", std::nullopt},
        AddressCase{"256.1.1.1", std::nullopt}, AddressCase{"1.2.3.1000", std::nullopt},
        AddressCase{"999.1.1.1", std::nullopt}, AddressCase{"", std::nullopt}, AddressCase{"1.2.3", std::nullopt},
        AddressCase{"1.2.3.4.5", std::nullopt}, AddressCase{"1.2.3.4.", std::nullopt},
        AddressCase{".1.2.3", std::nullopt}, AddressCase{"1..2.3", std::nullopt},
        AddressCase{" 1.2.3.4", std::nullopt}, AddressCase{"1.2.3.4 ", std::nullopt},
        AddressCase{"+1.2.3.4", std::nullopt}, AddressCase{"-1.2.3.4", std::nullopt},
        AddressCase{"0x1.2.3.4", std::nullopt}, AddressCase{"16909060", std::nullopt},
        AddressCase{"1.2.3.4/24", std::nullopt}, AddressCase{"localhost", std::nullopt},
        AddressCase{std::string("1.2.3.4\0" "5", 9), std::nullopt}, AddressCase{"\xef\xbc\x91.2.3.4", std::nullopt}));
