#pragma once
// The interface list's reading of rtnetlink dumps (RTM_GETLINK and RTM_GETADDR with NLM_F_DUMP):
// pure functions over the bytes of one received datagram, like RtnetlinkReply.h. A dump comes as
// several datagrams; each is parsed on its own, and the last one holds NLMSG_DONE.
#include "RtnetlinkReply.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace udp::posix {

// One RTM_NEWLINK of a link dump.
struct LinkEntry {
    uint32_t index = 0;
    uint32_t flags = 0;  // ifi_flags (IFF_UP, IFF_RUNNING, IFF_LOWER_UP...)
    std::string name;    // IFLA_IFNAME
    std::string kind;    // IFLA_LINKINFO / IFLA_INFO_KIND: "bridge", "veth"...; "" when none
    uint32_t master = 0; // IFLA_MASTER: the bridge (or bond) this link is a port of; 0 when none
    uint32_t lower = 0;  // IFLA_LINK: the link a VLAN or macvlan stacks on; 0 (or its own index) when none
    uint32_t mtu = 0;    // IFLA_MTU; 0 when not given
    bool device = false; // IFLA_PARENT_DEV_NAME given: the link has a device of its own (a NIC)
};

// One IPv4 RTM_NEWADDR of an address dump.
struct AddressEntry {
    uint32_t index = 0;
    std::array<uint8_t, 4> address{}; // IFA_LOCAL (IFA_ADDRESS when there is none)
    unsigned prefixLength = 0;
    bool secondary = false; // IFA_F_SECONDARY
};

enum class DumpStatus {
    Unusable, // holds nothing of this dump (another sender, another sequence): read on
    Failed,   // the kernel refused it, it was interrupted (EINTR), or a part of it is malformed
    More,     // a part: its entries are filled in, more follow
    Done,     // the last part (NLMSG_DONE): its entries, if any, are filled in
};

template <class Entry>
struct DumpPart {
    DumpStatus status = DumpStatus::Unusable;
    int error = 0; // Failed: a positive errno (EINTR for an interrupted dump, EBADMSG for a malformed one)
    std::vector<Entry> entries;
};

// `data`, `size`, `senderPortId` and `sequence` as for ParseRouteReply(); messages of other
// sequence numbers are skipped.
DumpPart<LinkEntry> ParseLinkDump(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence);
DumpPart<AddressEntry> ParseAddressDump(const uint8_t* data, size_t size, uint32_t senderPortId, uint32_t sequence);

} // namespace udp::posix
