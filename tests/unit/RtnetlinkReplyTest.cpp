/*
 * Checks ParseRouteReply and ParseLinkReply, each of which looks in one datagram for the answer to
 * one request. Payload helpers are wrapped by Message, and ParseCopy supplies the expected
 * sequence number. Answered carries the values read and Failed carries the kernel's error as a
 * positive errno value. Everything malformed or not meant for this request is Unusable with error
 * 0, where the dump parsers would report a malformed message as Failed with EBADMSG.
 */
#include "udp/posix/RtnetlinkReply.h"

#include "NetlinkBytes.h"

#include <gtest/gtest.h>

#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

using udp::posix::LinkReply;
using udp::posix::ParseLinkReply;
using udp::posix::ParseRouteReply;
using udp::posix::ReplyStatus;
using udp::posix::RouteReply;

namespace {

using namespace nlbytes;

// Only the fixed rtmsg part, without header or attributes; callers append attributes and wrap the
// sum in Message. The family is a parameter so that one row can offer an IPv6 route.
Bytes Route(unsigned char family = AF_INET)
{
    rtmsg r{};
    r.rtm_family = family;
    r.rtm_dst_len = 32;
    r.rtm_table = RT_TABLE_LOCAL;
    r.rtm_type = RTN_BROADCAST;
    Bytes bytes;
    Append(bytes, r);
    return bytes;
}

// An error report repeats the header of the request it answers, so that inner header is filled in
// as well. The sequence number of the report itself is in the outer header, which Message writes.
// The sign of `error` is kept as given, which lets the rows try positive values too.
Bytes ErrorPayload(int error)
{
    nlmsgerr e{};
    e.error = error;
    e.msg.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    e.msg.nlmsg_seq = kSeq;
    Bytes bytes;
    Append(bytes, e);
    return bytes;
}

Bytes Link(unsigned flags)
{
    ifinfomsg i{};
    i.ifi_family = AF_UNSPEC;
    i.ifi_index = 3;
    i.ifi_flags = flags;
    Bytes bytes;
    Append(bytes, i);
    return bytes;
}

// This must stay above kGoodRoute, which copies it: objects at namespace scope in one file are
// initialized in the order they are defined.
const Bytes kOif3 = Attribute(RTA_OIF, U32(3));
// RTA_TABLE comes before RTA_OIF, so a parser has to step over an attribute to reach the
// interface.
const Bytes kGoodRoute = Message(RTM_NEWROUTE, Route() + Attribute(RTA_TABLE, U32(RT_TABLE_LOCAL)) + kOif3);

// One datagram and the whole reply expected from it. An empty optional stands for an attribute
// that was not there, and also for a reply that could not be used. `preferredSource` has a default
// because only one row expects a value.
struct RouteCase {
    const char* what;
    Bytes bytes;
    uint32_t sender;
    ReplyStatus status;
    int error;
    std::optional<uint32_t> outputInterface;
    std::optional<uint32_t> preferredSource = std::nullopt;
};

void PrintTo(const RouteCase& c, std::ostream* os)
{
    *os << c.what;
}

class RouteReplyTable : public ::testing::TestWithParam<RouteCase> {};

} // namespace

TEST_P(RouteReplyTable, ReadsOnlyWhatTheKernelSaidForThisRequest)
{
    const RouteCase& c = GetParam();
    // The four shifts cover every position of the datagram relative to a four-byte boundary.
    for (size_t shift : {0, 1, 2, 3}) {
        const RouteReply reply = ParseCopy(&ParseRouteReply, c.bytes, c.sender, shift);
        EXPECT_EQ(reply.status, c.status) << c.what << " (shift " << shift << ")";
        EXPECT_EQ(reply.error, c.error) << c.what;
        // Compared for Unusable rows too: an interface read before a later attribute proved bad
        // must not be left in the reply.
        EXPECT_EQ(reply.outputInterface, c.outputInterface) << c.what;
        // The attribute and the expected value are made from the same integer, so the address must
        // come back with its bytes as they were sent, not swapped.
        EXPECT_EQ(reply.preferredSource, c.preferredSource) << c.what;
    }
}

// Lengths are tried at each level. A message length of 0 would keep a parser on the same spot
// forever, and one of UINT32_MAX wraps to 0 if it is rounded up in 32 bits. The RTA_OIF attribute
// takes 8 bytes: a stated length of 2 is below its 4-byte header, and 12 runs past the message,
// even where more bytes follow in the datagram. INT_MIN is refused because negating it overflows.
// A message for another request is skipped by its length, so interface 9 is passed over and 3 is
// reported.
INSTANTIATE_TEST_SUITE_P(
    Table, RouteReplyTable,
    ::testing::Values(
        RouteCase{"a route through interface 3", kGoodRoute, kKernel, ReplyStatus::Answered, 0, 3u},
        RouteCase{"a route that names no interface", Message(RTM_NEWROUTE, Route()), kKernel, ReplyStatus::Answered, 0,
                  std::nullopt},
        RouteCase{"another request's message first, then ours",
                  Message(RTM_NEWROUTE, Route() + Attribute(RTA_OIF, U32(9)), kSeq + 1) + kGoodRoute, kKernel,
                  ReplyStatus::Answered, 0, 3u},
        RouteCase{"bytes after our message are not read", kGoodRoute + Bytes{0xff, 0xff, 0xff}, kKernel,
                  ReplyStatus::Answered, 0, 3u},
        RouteCase{"a route with its source address",
                  Message(RTM_NEWROUTE, Route() + kOif3 + Attribute(RTA_PREFSRC, U32(0x0164a8c0))), kKernel,
                  ReplyStatus::Answered, 0, 3u, 0x0164a8c0u},
        RouteCase{"RTA_PREFSRC with 2 bytes", Message(RTM_NEWROUTE, Route() + kOif3 + Attribute(RTA_PREFSRC, Bytes{1, 2})),
                  kKernel, ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"no route: ENETUNREACH", Message(NLMSG_ERROR, ErrorPayload(-ENETUNREACH)), kKernel,
                  ReplyStatus::Failed, ENETUNREACH, std::nullopt},

        RouteCase{"wrong sender: another process", kGoodRoute, 4243, ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"wrong sender: unknown", kGoodRoute, UINT32_MAX, ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"wrong sender of an error", Message(NLMSG_ERROR, ErrorPayload(-ENETUNREACH)), 1,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"empty datagram", {}, kKernel, ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"truncated header", Cut(kGoodRoute, sizeof(nlmsghdr) - 1), kKernel, ReplyStatus::Unusable, 0,
                  std::nullopt},
        RouteCase{"nlmsg_len past the datagram", Cut(kGoodRoute, kGoodRoute.size() - 4), kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"nlmsg_len of 4 GiB", Message(RTM_NEWROUTE, Route() + kOif3, kSeq, UINT32_MAX), kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"nlmsg_len shorter than its header", Message(RTM_NEWROUTE, Route() + kOif3, kSeq, 8), kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"nlmsg_len of 0 before ours", Message(RTM_NEWROUTE, {}, kSeq + 1, 0) + kGoodRoute, kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"short rtmsg", Message(RTM_NEWROUTE, Cut(Route(), sizeof(rtmsg) - 1)), kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"an IPv6 route", Message(RTM_NEWROUTE, Route(AF_INET6) + kOif3), kKernel, ReplyStatus::Unusable, 0,
                  std::nullopt},
        RouteCase{"another type", Message(RTM_NEWLINK, Route() + kOif3), kKernel, ReplyStatus::Unusable, 0,
                  std::nullopt},
        RouteCase{"only another request's reply", Message(RTM_NEWROUTE, Route() + kOif3, kSeq + 1), kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"attribute length below its header",
                  Message(RTM_NEWROUTE, Route() + Attribute(RTA_OIF, U32(3), 2)), kKernel, ReplyStatus::Unusable, 0,
                  std::nullopt},
        RouteCase{"attribute length past the message",
                  Message(RTM_NEWROUTE, Route() + Attribute(RTA_OIF, U32(3), 12)), kKernel, ReplyStatus::Unusable, 0,
                  std::nullopt},
        RouteCase{"attribute length past the message, inside the datagram",
                  Message(RTM_NEWROUTE, Route() + Attribute(RTA_OIF, U32(3), 12)) + Bytes(8, 0), kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"attribute header cut off", Message(RTM_NEWROUTE, Route() + kOif3 + Bytes{8, 0}), kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"RTA_OIF with 2 bytes", Message(RTM_NEWROUTE, Route() + Attribute(RTA_OIF, Bytes{3, 0})), kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"RTA_OIF with 8 bytes", Message(RTM_NEWROUTE, Route() + Attribute(RTA_OIF, U32(3) + U32(0))),
                  kKernel, ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"error report too short", Message(NLMSG_ERROR, Cut(ErrorPayload(-ENETUNREACH), 4)), kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"an acknowledgement is no answer", Message(NLMSG_ERROR, ErrorPayload(0)), kKernel,
                  ReplyStatus::Unusable, 0, std::nullopt},
        RouteCase{"error INT_MIN", Message(NLMSG_ERROR, ErrorPayload(INT_MIN)), kKernel, ReplyStatus::Unusable, 0,
                  std::nullopt},
        RouteCase{"positive error", Message(NLMSG_ERROR, ErrorPayload(ENETUNREACH)), kKernel, ReplyStatus::Unusable, 0,
                  std::nullopt}));

TEST(LinkReply, ReadsTheFlagsOfAWholeReplyFromTheKernel)
{
    const unsigned up = IFF_UP | IFF_RUNNING | IFF_LOWER_UP;
    // The attribute after ifinfomsg shows that a reply may be longer than the fixed part from
    // which the flags are read.
    const Bytes good = Message(RTM_NEWLINK, Link(up) + Attribute(IFLA_MTU, U32(1500)));
    for (size_t shift : {0, 1}) {
        const LinkReply reply = ParseCopy(&ParseLinkReply, good, kKernel, shift);
        EXPECT_EQ(reply.status, ReplyStatus::Answered);
        EXPECT_EQ(reply.flags, up);
    }
    const LinkReply gone = ParseCopy(&ParseLinkReply, Message(NLMSG_ERROR, ErrorPayload(-ENODEV)), kKernel, 1);
    EXPECT_EQ(gone.status, ReplyStatus::Failed);
    // The kernel sends the value negated; the reply holds it positive, ready to compare with errno
    // constants.
    EXPECT_EQ(gone.error, ENODEV);

    // The faults in turn: an ifinfomsg one byte short, a datagram of 20 bytes whose header states
    // 40, a message of the route type, and the sequence number of another request.
    for (const Bytes& bad : {Message(RTM_NEWLINK, Cut(Link(up), sizeof(ifinfomsg) - 1)), Cut(good, 20),
                             Message(RTM_NEWROUTE, Link(up)), Message(RTM_NEWLINK, Link(up), kSeq + 1)})
        EXPECT_EQ(ParseCopy(&ParseLinkReply, bad, kKernel, 0).status, ReplyStatus::Unusable);
    // The bytes are those that were answered above; only the sender differs from the kernel's port
    // id, 0.
    EXPECT_EQ(ParseCopy(&ParseLinkReply, good, 99, 0).status, ReplyStatus::Unusable) << "wrong sender";
}
