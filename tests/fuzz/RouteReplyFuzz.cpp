// Fuzz target: the rtnetlink parsers of the carrier rule and the interface list
// (udp/posix/RtnetlinkReply.h, udp/posix/RtnetlinkDump.h).
//
// The input is one received datagram as every parser sees it: its bytes, its sender and the
// request's sequence number. Whatever the bytes, the parsers must read only inside them (the
// bytes sit at the very end of a heap block, at an odd address), and must keep their promises:
// - only the kernel is believed: from any other sender the reply is Unusable;
// - a refusal carries one of the kernel's errors (1..4095), nothing else carries an error;
//   an Unusable reply carries no interface and no flags;
// - the verdict does not depend on where the bytes sit in memory;
// - once a reply is decided, bytes after it change nothing (the first message of the request's
//   sequence number decides);
// - a dump's part has entries only when it is a part (More or Done), each with an interface index
//   and an address prefix of at most 32 bits; a failed part carries an errno, an interrupted or
//   malformed one EINTR or EBADMSG.
//
// Input: u8 flags (bit 0: the sender is not the kernel), u32 sequence number (little-endian),
// then the datagram.
#include "FuzzCheck.h"

#include "udp/posix/RtnetlinkDump.h"
#include "udp/posix/RtnetlinkReply.h"

#include <linux/netlink.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

using udp::posix::DumpPart;
using udp::posix::DumpStatus;
using udp::posix::LinkReply;
using udp::posix::ParseAddressDump;
using udp::posix::ParseLinkDump;
using udp::posix::ParseLinkReply;
using udp::posix::ParseRouteReply;
using udp::posix::ReplyStatus;
using udp::posix::RouteReply;

namespace {

constexpr uint32_t kKernel = 0;
constexpr uint32_t kOtherSender = 4242;

bool Same(const RouteReply& a, const RouteReply& b)
{
    return a.status == b.status && a.error == b.error && a.outputInterface == b.outputInterface;
}

bool Same(const LinkReply& a, const LinkReply& b)
{
    return a.status == b.status && a.error == b.error && a.flags == b.flags;
}

template <class Reply>
void CheckError(const Reply& reply)
{
    if (reply.status == ReplyStatus::Failed)
        FUZZ_CHECK(reply.error >= 1 && reply.error <= 4095, "a refusal without one of the kernel's errors");
    else
        FUZZ_CHECK(reply.error == 0, "an error on a reply that is not a refusal");
}

template <class Entry>
void CheckDump(const DumpPart<Entry>& part, uint32_t sender)
{
    if (sender != kKernel)
        FUZZ_CHECK(part.status == DumpStatus::Unusable, "a dump part from another sender than the kernel was believed");
    if (part.status == DumpStatus::Failed)
        FUZZ_CHECK(part.error >= 1 && part.error <= 4095, "a failed dump part without an errno");
    else
        FUZZ_CHECK(part.error == 0, "an error on a dump part that did not fail");
    if (part.status != DumpStatus::More && part.status != DumpStatus::Done)
        FUZZ_CHECK(part.entries.empty(), "entries from a part that is none");
    for (const Entry& e : part.entries)
        FUZZ_CHECK(e.index != 0, "an entry without an interface index");
}

template <class Entry>
bool SameDump(const DumpPart<Entry>& a, const DumpPart<Entry>& b)
{
    return a.status == b.status && a.error == b.error && a.entries.size() == b.entries.size();
}

// `bytes` copied to the end of a block of their own, `shift` bytes past an aligned start.
std::vector<uint8_t> Placed(const std::vector<uint8_t>& bytes, size_t shift)
{
    std::vector<uint8_t> block(shift + bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<long>(shift));
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint32_t sender = (data[0] & 1) ? kOtherSender : kKernel;
    const uint32_t sequence = data[1] | data[2] << 8 | data[3] << 16 | static_cast<uint32_t>(data[4]) << 24;
    const std::vector<uint8_t> datagram(data + 5, data + size);

    const std::vector<uint8_t> odd = Placed(datagram, 1);
    const uint8_t* const at = odd.data() + 1;
    const RouteReply route = ParseRouteReply(at, datagram.size(), sender, sequence);
    const LinkReply link = ParseLinkReply(at, datagram.size(), sender, sequence);

    CheckError(route);
    CheckError(link);
    if (route.status == ReplyStatus::Unusable)
        FUZZ_CHECK(!route.outputInterface, "an Unusable route reply names an interface");
    if (link.status == ReplyStatus::Unusable)
        FUZZ_CHECK(link.flags == 0, "an Unusable link reply carries flags");
    if (sender != kKernel)
        FUZZ_CHECK(route.status == ReplyStatus::Unusable && link.status == ReplyStatus::Unusable,
                   "a reply from another sender than the kernel was believed");

    const auto links = ParseLinkDump(at, datagram.size(), sender, sequence);
    const auto addresses = ParseAddressDump(at, datagram.size(), sender, sequence);
    CheckDump(links, sender);
    CheckDump(addresses, sender);
    for (const auto& a : addresses.entries)
        FUZZ_CHECK(a.prefixLength <= 32, "an address prefix longer than 32 bits");

    const std::vector<uint8_t> aligned = Placed(datagram, 0);
    FUZZ_CHECK(SameDump(links, ParseLinkDump(aligned.data(), aligned.size(), sender, sequence)),
               "the link dump's verdict depends on the bytes' address");
    FUZZ_CHECK(SameDump(addresses, ParseAddressDump(aligned.data(), aligned.size(), sender, sequence)),
               "the address dump's verdict depends on the bytes' address");
    FUZZ_CHECK(Same(route, ParseRouteReply(aligned.data(), aligned.size(), sender, sequence)),
               "the route verdict depends on the bytes' address");
    FUZZ_CHECK(Same(link, ParseLinkReply(aligned.data(), aligned.size(), sender, sequence)),
               "the link verdict depends on the bytes' address");

    // A refusal of the same request after the reply (padded to the message alignment).
    std::vector<uint8_t> longer = Placed(datagram, 0);
    longer.resize((longer.size() + 3) / 4 * 4);
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(sizeof(nlmsgerr));
    header.nlmsg_type = NLMSG_ERROR;
    header.nlmsg_seq = sequence;
    nlmsgerr refusal{};
    refusal.error = -EPERM;
    const auto* h = reinterpret_cast<const uint8_t*>(&header);
    const auto* r = reinterpret_cast<const uint8_t*>(&refusal);
    longer.insert(longer.end(), h, h + sizeof header);
    longer.insert(longer.end(), r, r + sizeof refusal);
    if (route.status != ReplyStatus::Unusable)
        FUZZ_CHECK(Same(route, ParseRouteReply(longer.data(), longer.size(), sender, sequence)),
                   "bytes after the route reply changed its verdict");
    if (link.status != ReplyStatus::Unusable)
        FUZZ_CHECK(Same(link, ParseLinkReply(longer.data(), longer.size(), sender, sequence)),
                   "bytes after the link reply changed its verdict");
    return 0;
}
