/*
 * Turns the bytes of one received datagram of a kernel link or address dump into entries plus a
 * verdict on where the dump stands. Both public parsers run the same template, which filters
 * messages by sequence number and type and hands each match to a reader for that type. A reader's
 * empty result fails the whole datagram, while an entry with index 0 is dropped quietly. No state
 * is kept between calls, so the caller joins the entries of successive datagrams and stops at Done
 * or Failed.
 */
#include "RtnetlinkDump.h"

#include "NetlinkMessage.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

namespace udp::posix {
namespace {

using netlink::Message;
using netlink::Read;

// The entry of one message of the dump's type; nothing when the message is malformed, and an
// entry with index 0 for one that is to be skipped (another address family).
std::optional<LinkEntry> LinkOf(const Message& message)
{
    if (message.payloadSize < sizeof(ifinfomsg))
        return std::nullopt;
    const auto info = Read<ifinfomsg>(message.payload);
    LinkEntry entry;
    entry.flags = info.ifi_flags;
    // The attribute callback returns nothing and so cannot stop the walk; a bad value is
    // remembered here and judged once the walk is over.
    bool wellFormed = true;
    bool otherNamespace = false; // IFLA_LINK names a link of another namespace (a veth's peer)
    const bool fits = netlink::ForEachAttribute(
        message.payload, NLMSG_ALIGN(sizeof(ifinfomsg)), message.payloadSize,
        [&](uint16_t flaggedType, const uint8_t* at, size_t length) {
            const uint16_t type = flaggedType & NLA_TYPE_MASK; // IFLA_LINKINFO may come marked nested
            if (type == IFLA_IFNAME) {
                entry.name = netlink::AttributeText(at, length);
            } else if (type == IFLA_MASTER) {
                const auto master = netlink::AttributeU32(at, length);
                wellFormed = wellFormed && master;
                entry.master = master.value_or(0);
            } else if (type == IFLA_LINK || type == IFLA_MTU) {
                const auto value = netlink::AttributeU32(at, length);
                // This tests that a value was present, not that it is nonzero: an attribute
                // holding 0 is well formed.
                wellFormed = wellFormed && value;
                (type == IFLA_LINK ? entry.lower : entry.mtu) = value.value_or(0);
            } else if (type == IFLA_PARENT_DEV_NAME) {
                entry.device = true;
            } else if (type == IFLA_LINK_NETNSID) {
                otherNamespace = true;
            } else if (type == IFLA_LINKINFO) {
                wellFormed = wellFormed && netlink::ForEachAttribute(at, 0, length, [&](uint16_t inner, const uint8_t* v,
                                                                                        size_t n) {
                    if ((inner & NLA_TYPE_MASK) == IFLA_INFO_KIND)
                        entry.kind = netlink::AttributeText(v, n);
                });
            }
        });
    // ifi_index is signed, so zero and negative values are turned away before the cast below could
    // make them large valid-looking indexes.
    if (!fits || !wellFormed || info.ifi_index <= 0 || entry.name.empty())
        return std::nullopt;
    entry.index = static_cast<uint32_t>(info.ifi_index);
    // Decided after the walk because the two attributes may come in either order. An index from
    // another namespace could equal that of an unrelated link here.
    if (otherNamespace || entry.lower == entry.index)
        entry.lower = 0;
    return entry;
}

std::optional<AddressEntry> AddressOf(const Message& message)
{
    if (message.payloadSize < sizeof(ifaddrmsg))
        return std::nullopt;
    const auto info = Read<ifaddrmsg>(message.payload);
    // Index 0 makes ParseDump drop the entry and read on; nullopt here would fail the dump over
    // one IPv6 address.
    if (info.ifa_family != AF_INET)
        return AddressEntry{}; // skipped
    std::optional<uint32_t> local, address;
    bool wellFormed = true;
    const bool fits = netlink::ForEachAttribute(
        message.payload, NLMSG_ALIGN(sizeof(ifaddrmsg)), message.payloadSize,
        [&](uint16_t type, const uint8_t* at, size_t length) {
            if (type != IFA_LOCAL && type != IFA_ADDRESS)
                return;
            const auto value = netlink::AttributeU32(at, length);
            wellFormed = wellFormed && value;
            (type == IFA_LOCAL ? local : address) = value;
        });
    // On a point-to-point link IFA_ADDRESS is the peer's address, so IFA_LOCAL wins whichever came
    // first.
    const std::optional<uint32_t> own = local ? local : address;
    if (!fits || !wellFormed || !own || info.ifa_index == 0 || info.ifa_prefixlen > 32)
        return std::nullopt;
    AddressEntry entry;
    entry.index = info.ifa_index;
    std::memcpy(entry.address.data(), &*own, entry.address.size());
    entry.prefixLength = info.ifa_prefixlen;
    entry.secondary = (info.ifa_flags & IFA_F_SECONDARY) != 0;
    return entry;
}

template <class Entry, class Read>
DumpPart<Entry> ParseDump(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence,
                          uint16_t entryType, Read readEntry)
{
    DumpPart<Entry> part;
    if (senderPortId != 0)
        return part;
    bool ours = false;
    // Clears the entries already gathered, so a failed part never carries half a list; returning
    // false lets callbacks end with it directly.
    auto fail = [&](int error) {
        part.status = DumpStatus::Failed;
        part.error = error;
        part.entries.clear();
        return false;
    };
    const bool delimited = netlink::ForEachMessage(data, size, [&](const Message& message) {
        if (message.header.nlmsg_seq != sequence)
            return true;
        // Set before the type is looked at, so a datagram of this dump that yields no entries
        // still counts as More, not Unusable.
        ours = true;
        if ((message.header.nlmsg_flags & NLM_F_DUMP_INTR) != 0)
            return fail(EINTR); // the list changed while it was read: read it again
        if (message.header.nlmsg_type == NLMSG_ERROR) {
            const int error = netlink::ErrorOf(message);
            // Error 0 is netlink's plain acknowledgement, which is no answer to a dump.
            return fail(error != 0 ? error : EBADMSG);
        }
        if (message.header.nlmsg_type == NLMSG_DONE) {
            part.status = DumpStatus::Done;
            return false;
        }
        if (message.header.nlmsg_type != entryType)
            return true;
        const std::optional<Entry> entry = readEntry(message);
        if (!entry)
            return fail(EBADMSG);
        if (entry->index != 0)
            part.entries.push_back(*entry);
        return true;
    });
    // Checked first so that the errno already stored is not overwritten with EBADMSG below.
    if (part.status == DumpStatus::Failed)
        return part;
    if (!delimited) { // from the kernel, so part of a reply to this socket: entries may be lost
        fail(EBADMSG);
        return part;
    }
    if (part.status != DumpStatus::Done)
        part.status = ours ? DumpStatus::More : DumpStatus::Unusable;
    return part;
}

} // namespace

DumpPart<LinkEntry> ParseLinkDump(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence)
{
    return ParseDump<LinkEntry>(data, size, senderPortId, sequence, RTM_NEWLINK, &LinkOf);
}

// A datagram holding only IPv6 addresses gives More with no entries, so an empty list does not
// mean the dump has ended.
DumpPart<AddressEntry> ParseAddressDump(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence)
{
    return ParseDump<AddressEntry>(data, size, senderPortId, sequence, RTM_NEWADDR, &AddressOf);
}

} // namespace udp::posix
