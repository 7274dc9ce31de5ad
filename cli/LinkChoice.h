#pragma once
// Which links a check with -I or -A probes, chosen afresh before every check from the host's
// interfaces (udp/NetInterface.h), so that a watch follows links that come, go or lose their address.
#include "udp/NetInterface.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cli {

// One chosen link: its name, and the interface when it exists now.
struct ChosenLink {
    std::string name;
    bool exists = false;
    udp::NetInterface interface; // as listed; meaningful when `exists`
    std::string absent;          // when not `exists`, why; "" says the interface is gone
};

// The name that -I gives the link a check along the route takes (the interface the route to
// 255.255.255.255 leaves by now), so that it combines with links named or matched: an interface
// name never starts with '@'.
inline constexpr const char* kRouteLinkName = "@route";

// The route's link now: the interface its route leaves by, or 0 and why there is none.
struct RouteLink {
    uint32_t index = 0;
    std::string reason;
};

// How long -A goes on reporting a physical link that is gone: longer than the longest `for:` of
// the shipped rules (5 minutes) and two scrapes, so that PlugcheckLinkDown fires for it first.
constexpr std::chrono::minutes kGoneHold{10};

// Whether -A checks this interface when it first sees it: broadcast, neither loopback nor
// point-to-point, with an IPv4 address that has a broadcast segment (not a /31 or /32), and, for
// a bridge, a port that is a device or a virtual port that is up (a running guest).
bool CheckedByAll(const udp::NetInterface& interface);

// Why a probe out of this interface is not sent ("the interface is down"...); "" when it can be.
// The same words on every platform.
std::string NotSentReason(const udp::NetInterface& interface);

// The host's interfaces, and every IPv4 address it has (which no census counts as a peer).
struct HostLinks {
    std::vector<udp::NetInterface> interfaces;
    std::set<std::string> addresses;
};
udp::SocketError ListHostLinks(HostLinks& host);

class LinkChoice {
public:
    using Clock = std::chrono::steady_clock;

    // `names`: -I's, each a name, an index, kRouteLinkName or a pattern (NamePattern.h); `all`: -A,
    // which is the pattern '*'.
    LinkChoice(const std::vector<std::string>& names, bool all, Clock::duration goneHold = kGoneHold);

    bool All() const { return m_all; } // -A
    // Whether kRouteLinkName is among the names: Choose then needs the route's link.
    bool ChoosesRoute() const;

    // The links to check now: those named (and the route's), for as long as the watch runs,
    // whether they exist or not; then, by index, each interface that -A or a pattern checks and
    // each they chose before that is still worth a check (a link that lost its address with its
    // cable stays reported; a bridge left without an address, or whose ports are all virtual and
    // down or gone, leaves); last, the physical links they chose before that are gone, for the
    // hold after they went (a virtual one leaves at once).
    std::vector<ChosenLink> Choose(const std::vector<udp::NetInterface>& interfaces, Clock::time_point now,
                                   const RouteLink& route = {});

    // The links to report when the interfaces could not be listed: every one named or chosen
    // before, as gone, forgetting none.
    std::vector<ChosenLink> Unlisted() const;

private:
    struct Chosen {
        bool virtualLink = false;
        std::optional<Clock::time_point> goneSince;
    };
    bool Named(const std::string& name) const;
    bool Matched(const std::string& name) const;

    std::vector<std::string> m_names;    // exact names and kRouteLinkName, in the order given
    std::vector<std::string> m_patterns; // '*' for -A
    std::set<std::string> m_seen;        // names found at some check: gone, not unknown, once they go
    std::string m_routeName;             // the interface the route last left by
    bool m_all = false;
    Clock::duration m_goneHold;
    std::map<std::string, Chosen> m_chosenBefore; // by -A, by name
};

} // namespace cli
