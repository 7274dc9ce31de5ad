/*
 * Feeds hand-built rtnetlink replies to the link and address dump parsers and checks the entries,
 * status and error they give back. The helpers wrap a family header and its attributes into one
 * message, and `+` joins messages into a datagram. ParseCopy then runs the parser on an exact-size
 * copy at a chosen misalignment, expecting sequence number kSeq. A good datagram gives More, or
 * Done once NLMSG_DONE is in it; one that does not belong to this dump gives Unusable; a broken or
 * refused one gives Failed with an errno and no entries.
 */
#include "udp/posix/RtnetlinkDump.h"

#include "NetlinkBytes.h"

#include <gtest/gtest.h>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

using udp::posix::AddressEntry;
using udp::posix::DumpStatus;
using udp::posix::LinkEntry;
using udp::posix::ParseAddressDump;
using udp::posix::ParseLinkDump;

namespace {

using namespace nlbytes;

// `more` follows the name directly, so it must consist of attributes already padded to the
// alignment, as Attribute returns them.
Bytes LinkMessage(int index, unsigned flags, const char* name, const Bytes& more = {}, uint32_t seq = kSeq,
                  uint16_t messageFlags = NLM_F_MULTI)
{
    ifinfomsg i{};
    i.ifi_family = AF_UNSPEC;
    i.ifi_index = index;
    i.ifi_flags = flags;
    return Message(RTM_NEWLINK, Of(i) + Attribute(IFLA_IFNAME, Text(name)) + more, seq, std::nullopt, messageFlags);
}

// The inner attribute is the outer one's payload. For "veth" the inner length is 4 + 5 = 9, padded
// to 12, and the outer length is 16.
Bytes Kind(const char* kind)
{
    // The kernel marks the nest; older ones did not, and both are read.
    return Attribute(IFLA_LINKINFO | NLA_F_NESTED, Attribute(IFLA_INFO_KIND, Text(kind)));
}

// No address attribute is added and `prefix` is not checked, so callers can build messages without
// an address or with a prefix of 33.
Bytes AddressMessage(unsigned char family, int index, unsigned char prefix, const Bytes& attributes,
                     unsigned char flags = 0)
{
    ifaddrmsg a{};
    a.ifa_family = family;
    a.ifa_prefixlen = prefix;
    a.ifa_flags = flags;
    a.ifa_index = static_cast<uint32_t>(index);
    return Message(RTM_NEWADDR, Of(a) + attributes, kSeq, std::nullopt, NLM_F_MULTI);
}

// Network byte order, first octet first, so the bytes compare directly with an entry's `address`
// array.
Bytes Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return Bytes{a, b, c, d};
}

// Netlink carries the errno negated, and 0 is an acknowledgement; the parser is expected to report
// the positive value.
Bytes ErrorMessage(int error)
{
    nlmsgerr e{};
    e.error = error;
    return Message(NLMSG_ERROR, Of(e));
}

const Bytes kDone = Message(NLMSG_DONE, U32(0), kSeq, std::nullopt, NLM_F_MULTI);
const unsigned kUp = IFF_UP | IFF_RUNNING | IFF_LOWER_UP | IFF_BROADCAST;

} // namespace

TEST(LinkDump, ReadsEachLinksNameFlagsKindAndMaster)
{
    const Bytes part = LinkMessage(1, IFF_UP | IFF_LOOPBACK, "lo") + LinkMessage(4, kUp, "br0", Kind("bridge")) +
                       LinkMessage(5, kUp, "eth1", Kind("veth") + Attribute(IFLA_MASTER, U32(4)) +
                                                       Attribute(IFLA_MTU, U32(1500)));
    for (size_t shift : {0, 1, 3}) {
        const auto more = ParseCopy(&ParseLinkDump, part, kKernel, shift);
        ASSERT_EQ(more.status, DumpStatus::More);
        ASSERT_EQ(more.entries.size(), 3u);
        EXPECT_EQ(more.entries[0].name, "lo");
        EXPECT_EQ(more.entries[0].flags, unsigned{IFF_UP | IFF_LOOPBACK});
        EXPECT_EQ(more.entries[0].kind, "");
        EXPECT_EQ(more.entries[1].index, 4u);
        EXPECT_EQ(more.entries[1].kind, "bridge");
        EXPECT_EQ(more.entries[1].master, 0u);
        EXPECT_EQ(more.entries[2].name, "eth1");
        EXPECT_EQ(more.entries[2].kind, "veth");
        EXPECT_EQ(more.entries[2].master, 4u);
        EXPECT_EQ(more.entries[2].mtu, 1500u);
        EXPECT_EQ(more.entries[1].mtu, 0u) << "not given";
    }
    // An entry that shares its datagram with NLMSG_DONE must still be delivered.
    const auto last = ParseCopy(&ParseLinkDump, LinkMessage(6, 0, "eth2") + kDone, kKernel, 1);
    EXPECT_EQ(last.status, DumpStatus::Done);
    ASSERT_EQ(last.entries.size(), 1u);
    EXPECT_EQ(last.entries[0].name, "eth2");
}

TEST(LinkDump, ReadsWhetherALinkIsADeviceAndWhatItStacksOn)
{
    // veth0's IFLA_LINK of 2 would match eth0 here, and IFLA_LINK_NETNSID comes after it with the
    // valid id 0. So the attribute's presence, not a nonzero value, has to cancel the link, even
    // when IFLA_LINK was read first.
    const Bytes part =
        LinkMessage(2, kUp, "eth0", Attribute(IFLA_PARENT_DEV_NAME, Text("0000:00:03.0"))) +
        LinkMessage(3, kUp, "eth0.100", Kind("vlan") + Attribute(IFLA_LINK, U32(2))) +
        // A veth's IFLA_LINK is its peer, which lives in the namespace IFLA_LINK_NETNSID names.
        LinkMessage(4, kUp, "veth0", Attribute(IFLA_LINK, U32(2)) + Attribute(IFLA_LINK_NETNSID, U32(0)) + Kind("veth")) +
        LinkMessage(5, kUp, "dummy0", Kind("dummy") + Attribute(IFLA_LINK, U32(5))) + kDone;
    const auto dump = ParseCopy(&ParseLinkDump, part, kKernel, 1);
    ASSERT_EQ(dump.status, DumpStatus::Done);
    ASSERT_EQ(dump.entries.size(), 4u);
    EXPECT_TRUE(dump.entries[0].device);
    EXPECT_EQ(dump.entries[0].lower, 0u);
    EXPECT_FALSE(dump.entries[1].device);
    EXPECT_EQ(dump.entries[1].lower, 2u);
    EXPECT_EQ(dump.entries[2].lower, 0u) << "a link of another namespace is none of ours";
    EXPECT_EQ(dump.entries[3].lower, 0u) << "a link on itself stacks on nothing";
}

TEST(AddressDump, ReadsIpv4AddressesAndSkipsTheRest)
{
    const Bytes part =
        AddressMessage(AF_INET, 2, 24, Attribute(IFA_ADDRESS, Ipv4(198, 51, 100, 1)) + Attribute(IFA_LOCAL, Ipv4(198, 51, 100, 1)) +
                                           Attribute(IFA_LABEL, Text("eth0"))) +
        // Point-to-point: IFA_ADDRESS is the peer's, IFA_LOCAL our own.
        AddressMessage(AF_INET, 3, 32, Attribute(IFA_ADDRESS, Ipv4(10, 0, 0, 2)) + Attribute(IFA_LOCAL, Ipv4(10, 0, 0, 1))) +
        AddressMessage(AF_INET, 2, 24, Attribute(IFA_ADDRESS, Ipv4(198, 51, 100, 9)), IFA_F_SECONDARY) +
        AddressMessage(AF_INET6, 2, 64, Attribute(IFA_ADDRESS, Bytes(16, 0xfe))) + kDone;
    const auto dump = ParseCopy(&ParseAddressDump, part, kKernel, 2);
    ASSERT_EQ(dump.status, DumpStatus::Done);
    // Four messages give three entries: the IPv6 address is skipped without failing the dump.
    ASSERT_EQ(dump.entries.size(), 3u);
    EXPECT_EQ(dump.entries[0].index, 2u);
    EXPECT_EQ(dump.entries[0].address, (std::array<uint8_t, 4>{198, 51, 100, 1}));
    EXPECT_EQ(dump.entries[0].prefixLength, 24u);
    EXPECT_FALSE(dump.entries[0].secondary);
    // IFA_LOCAL wins although IFA_ADDRESS comes first in the message.
    EXPECT_EQ(dump.entries[1].address, (std::array<uint8_t, 4>{10, 0, 0, 1}));
    // This message has no IFA_LOCAL, so IFA_ADDRESS is used.
    EXPECT_EQ(dump.entries[2].address, (std::array<uint8_t, 4>{198, 51, 100, 9}));
    EXPECT_TRUE(dump.entries[2].secondary);
}

namespace {

// `sender` is the port id the datagram came from, 0 for the kernel; `error` is a positive errno,
// or 0 unless the status is Failed.
struct DumpCase {
    const char* what;
    Bytes bytes;
    uint32_t sender;
    DumpStatus status;
    int error;
};

void PrintTo(const DumpCase& c, std::ostream* os)
{
    *os << c.what;
}

class LinkDumpTable : public ::testing::TestWithParam<DumpCase> {};

// 44 bytes: 16 of nlmsghdr, 16 of ifinfomsg and a name attribute of 9 padded to 12. The cut cases
// below count from this.
const Bytes kEth0 = LinkMessage(2, kUp, "eth0");

// The first `size` bytes of one message, with its length set to match.
Bytes Cut(const Bytes& message, size_t size, bool)
{
    // Qualified because plain `Cut` finds this function first. The unnamed bool is not read; it
    // only tells the two overloads apart.
    Bytes cut = nlbytes::Cut(message, size);
    const auto length = static_cast<uint32_t>(size);
    // nlmsg_len is the first field of nlmsghdr, so `size` must be at least 4.
    std::memcpy(cut.data(), &length, sizeof length);
    return cut;
}

} // namespace

TEST_P(LinkDumpTable, GivesAnEntryOnlyForAWholePartOfThisDumpFromTheKernel)
{
    const DumpCase& c = GetParam();
    for (size_t shift : {0, 1}) {
        const auto part = ParseCopy(&ParseLinkDump, c.bytes, c.sender, shift);
        EXPECT_EQ(part.status, c.status) << c.what;
        EXPECT_EQ(part.error, c.error) << c.what;
        // Entries read before the fault must go too: in "interrupted by a change" eth0 is whole
        // and still not returned.
        if (part.status != DumpStatus::More && part.status != DumpStatus::Done) {
            EXPECT_TRUE(part.entries.empty()) << c.what;
        }
    }
}

// Foreign datagrams (sequence 8 instead of 7, sender 4243) are Unusable with error 0, while faults
// within this dump are Failed. The framing cases make a length disagree with the bytes: an 8-byte
// IFLA_MTU claims 40, and a kind claims 30 inside a nest holding 12. Cutting kEth0 + kDone at 44 +
// 6 leaves 6 bytes of a 16-byte header, which fails the datagram although its first message is
// whole. The three-argument Cut instead keeps the length consistent at 32, so only the name is
// lacking.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkDumpTable,
    ::testing::Values(
        DumpCase{"a part", kEth0, kKernel, DumpStatus::More, 0},
        DumpCase{"the end alone", kDone, kKernel, DumpStatus::Done, 0},
        DumpCase{"another request's part", LinkMessage(2, kUp, "eth0", {}, kSeq + 1), kKernel, DumpStatus::Unusable, 0},
        DumpCase{"another sender", kEth0 + kDone, 4243, DumpStatus::Unusable, 0},
        DumpCase{"empty datagram", {}, kKernel, DumpStatus::Unusable, 0},
        DumpCase{"refused", ErrorMessage(-EPERM), kKernel, DumpStatus::Failed, EPERM},
        DumpCase{"an acknowledgement in a dump", ErrorMessage(0), kKernel, DumpStatus::Failed, EBADMSG},
        DumpCase{"interrupted by a change",
                 kEth0 + LinkMessage(3, kUp, "eth1", {}, kSeq, NLM_F_MULTI | NLM_F_DUMP_INTR), kKernel,
                 DumpStatus::Failed, EINTR},
        DumpCase{"a link without a name", Cut(kEth0, NLMSG_LENGTH(sizeof(ifinfomsg)), true), kKernel,
                 DumpStatus::Failed, EBADMSG},
        DumpCase{"IFLA_MASTER of 2 bytes", LinkMessage(2, kUp, "eth0", Attribute(IFLA_MASTER, Bytes{4, 0})), kKernel,
                 DumpStatus::Failed, EBADMSG},
        DumpCase{"IFLA_MTU of 2 bytes", LinkMessage(2, kUp, "eth0", Attribute(IFLA_MTU, Bytes{0xdc, 0x05})), kKernel,
                 DumpStatus::Failed, EBADMSG},
        DumpCase{"an attribute past its message", LinkMessage(2, kUp, "eth0", Attribute(IFLA_MTU, U32(1), 40)) + kDone,
                 kKernel, DumpStatus::Failed, EBADMSG},
        DumpCase{"a nested kind past its nest",
                 LinkMessage(2, kUp, "br0", Attribute(IFLA_LINKINFO, Attribute(IFLA_INFO_KIND, Text("bridge"), 30))),
                 kKernel, DumpStatus::Failed, EBADMSG},
        DumpCase{"a short ifinfomsg", Message(RTM_NEWLINK, Bytes(8, 0)), kKernel, DumpStatus::Failed, EBADMSG},
        DumpCase{"the datagram cut inside a header", Cut(kEth0 + kDone, kEth0.size() + 6), kKernel,
                 DumpStatus::Failed, EBADMSG},
        DumpCase{"the datagram cut inside the first message", nlbytes::Cut(kEth0, kEth0.size() - 4), kKernel,
                 DumpStatus::Failed, EBADMSG}),
    [](const auto& p) {
        // gtest allows only letters, digits and underscores in a name: "a part" becomes "a_part".
        // The cast is needed because isalnum is undefined for negative char values.
        std::string name;
        for (const char* c = p.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(AddressDump, AMalformedAddressSpoilsTheDump)
{
    // In turn: a prefix above 32, an address of 2 bytes, no address at all, and interface index 0.
    for (const Bytes& bad : {AddressMessage(AF_INET, 2, 33, Attribute(IFA_LOCAL, Ipv4(198, 51, 100, 1))),
                             AddressMessage(AF_INET, 2, 24, Attribute(IFA_LOCAL, Bytes{198, 51})),
                             AddressMessage(AF_INET, 2, 24, Attribute(IFA_LABEL, Text("eth0"))),
                             AddressMessage(AF_INET, 0, 24, Attribute(IFA_LOCAL, Ipv4(198, 51, 100, 1)))}) {
        // With kDone appended, a parser that merely skipped the bad message would report Done, so
        // Failed proves that it was rejected.
        const auto part = ParseCopy(&ParseAddressDump, bad + kDone, kKernel, 1);
        EXPECT_EQ(part.status, DumpStatus::Failed);
        EXPECT_EQ(part.error, EBADMSG);
        EXPECT_TRUE(part.entries.empty());
    }
}
