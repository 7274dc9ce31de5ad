#pragma once
// One rtnetlink socket, for the carrier rule and the interface list: a request and its reply, or
// a dump and all its parts. The kernel answers rtnetlink requests while they are sent (and makes
// each further part of a dump while the previous one is read), so nothing here blocks.
#include "RtnetlinkDump.h"
#include "RtnetlinkReply.h"
#include "UniqueFd.h"

#include <linux/netlink.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace udp::posix {

class RouteSocket {
public:
    RouteSocket(); // opens it; Open() tells whether that worked (a sandbox may refuse AF_NETLINK)

    bool Open() const { return static_cast<bool>(m_fd); }
    // The errno of a failed opening.
    int OpenError() const { return m_openError; }

    // Sends one request and reads what is waiting until `parse` makes out its reply. A default
    // (Unusable) reply when none came.
    template <class Reply>
    Reply Ask(nlmsghdr& request, Reply (*parse)(const uint8_t*, size_t, uint32_t, uint32_t))
    {
        if (!Send(request))
            return {};
        for (int i = 0; i < kMaxDatagramsPerReply; ++i) {
            const std::optional<Datagram> datagram = Receive();
            if (!datagram)
                return {};
            const Reply reply = parse(datagram->bytes.data(), datagram->bytes.size(), datagram->sender, m_seq);
            if (reply.status != ReplyStatus::Unusable)
                return reply;
        }
        return {};
    }

    // Sends one dump request (NLM_F_DUMP set here) and collects every entry of all its parts;
    // nothing when the dump failed, was cut short or did not end.
    template <class Entry>
    std::optional<std::vector<Entry>> Dump(nlmsghdr& request,
                                           DumpPart<Entry> (*parse)(const uint8_t*, size_t, uint32_t, uint32_t))
    {
        request.nlmsg_flags |= NLM_F_DUMP;
        if (!Send(request))
            return std::nullopt;
        std::vector<Entry> entries;
        for (int i = 0; i < kMaxDatagramsPerDump; ++i) {
            const std::optional<Datagram> datagram = Receive();
            if (!datagram || datagram->truncated)
                return std::nullopt; // a part lost
            DumpPart<Entry> part = parse(datagram->bytes.data(), datagram->bytes.size(), datagram->sender, m_seq);
            if (part.status == DumpStatus::Failed)
                return std::nullopt;
            entries.insert(entries.end(), part.entries.begin(), part.entries.end());
            if (part.status == DumpStatus::Done)
                return entries;
        }
        return std::nullopt;
    }

private:
    // Senders other than the kernel can reach a netlink socket; this many of their datagrams are
    // read past before a request gives up. A dump of a host with many interfaces comes in many
    // parts (a few links each).
    static constexpr int kMaxDatagramsPerReply = 16;
    static constexpr int kMaxDatagramsPerDump = 8192;
    static constexpr uint32_t kUnknownSender = UINT32_MAX;

    struct Datagram {
        std::vector<uint8_t> bytes;
        uint32_t sender = kUnknownSender; // nl_pid of the sender address; the kernel's is 0
        bool truncated = false;           // consumed, but not whole: its bytes are dropped
    };

    // Numbers the request and sends it whole.
    bool Send(nlmsghdr& request);
    // The next waiting datagram, whole: its length is peeked first, so a long reply is never
    // cut short. Nothing when none is waiting.
    std::optional<Datagram> Receive();

    UniqueFd m_fd;
    int m_openError = 0;
    uint32_t m_seq = 0;
};

} // namespace udp::posix
