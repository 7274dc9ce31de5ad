/*
 * Checks the texts and broadcast address that an InterfaceAddress derives from its octets and
 * prefix length, then how FindInterface resolves what a user typed to an entry of a list.
 */
#include "udp/NetInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using udp::FindInterface;
using udp::InterfaceAddress;
using udp::NetInterface;

namespace {

struct AddressCase {
    InterfaceAddress address;
    const char* text;
    const char* network;
    std::array<uint8_t, 4> broadcast;
};

class InterfaceAddressTable : public ::testing::TestWithParam<AddressCase> {};

} // namespace

TEST_P(InterfaceAddressTable, NamesTheNetworkAndItsBroadcastAddress)
{
    const AddressCase& c = GetParam();
    EXPECT_EQ(c.address.Text(), c.text);
    EXPECT_EQ(c.address.NetworkText(), c.network);
    EXPECT_EQ(c.address.Broadcast(), c.broadcast);
}

// With a prefix of 27, five host bits remain: 77 is 64 + 13, so the network ends in 64 and the
// broadcast address in 64 + 31 = 95. At 32 there are no host bits and all three addresses
// coincide. At 0 every bit is a host bit, an edge case because shifting a 32-bit value by 32 is
// undefined.
INSTANTIATE_TEST_SUITE_P(
    Table, InterfaceAddressTable,
    ::testing::Values(AddressCase{{{198, 51, 100, 1}, 24}, "198.51.100.1", "198.51.100.0/24", {198, 51, 100, 255}},
                      AddressCase{{{172, 17, 5, 9}, 16}, "172.17.5.9", "172.17.0.0/16", {172, 17, 255, 255}},
                      AddressCase{{{10, 1, 2, 3}, 8}, "10.1.2.3", "10.0.0.0/8", {10, 255, 255, 255}},
                      AddressCase{{{192, 0, 2, 77}, 27}, "192.0.2.77", "192.0.2.64/27", {192, 0, 2, 95}},
                      AddressCase{{{203, 0, 113, 9}, 32}, "203.0.113.9", "203.0.113.9/32", {203, 0, 113, 9}},
                      AddressCase{{{203, 0, 113, 9}, 0}, "203.0.113.9", "0.0.0.0/0", {255, 255, 255, 255}}));

TEST(FindInterface, TakesTheExactNameFirstThenTheIndex)
{
    std::vector<NetInterface> interfaces(4);
    interfaces[0].name = "lo";
    interfaces[0].index = 1;
    interfaces[1].name = "eth0";
    interfaces[1].index = 2;
    interfaces[2].name = "Local Area Connection 2";
    interfaces[2].index = 12;
    interfaces[3].name = "2"; // a name of digits is still a name
    interfaces[3].index = 40;

    // The comparison is of pointers, so the result must point into the vector passed in, not at a
    // copy.
    EXPECT_EQ(FindInterface(interfaces, "eth0"), &interfaces[1]);
    EXPECT_EQ(FindInterface(interfaces, "Local Area Connection 2"), &interfaces[2]);
    EXPECT_EQ(FindInterface(interfaces, "12"), &interfaces[2]);
    // Index 2 belongs to eth0, yet the entry named "2" wins because names are tried before
    // indexes.
    EXPECT_EQ(FindInterface(interfaces, "2"), &interfaces[3]);
    EXPECT_EQ(FindInterface(interfaces, "40"), &interfaces[3]);
    // Names match whole and by case, and an index must be plain decimal: "012" is refused although
    // index 12 exists. The last text is too large even for 64 bits.
    for (const char* none : {"", "eth", "ETH0", "012", "3", "1x", "-1", "99999999999999999999"})
        EXPECT_EQ(FindInterface(interfaces, none), nullptr) << none;
}
