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

    LinkChoice(std::vector<std::string> names, bool all, Clock::duration goneHold = kGoneHold)
        : m_names(std::move(names)), m_all(all), m_goneHold(goneHold)
    {
    }

    // The names given that match no interface in `interfaces` (an index is a name too): a bad
    // argument when the program starts.
    std::vector<std::string> Unknown(const std::vector<udp::NetInterface>& interfaces) const;

    // The links to check now: those named, for as long as the watch runs, whether they exist or
    // not; then with -A each interface it checks, by index, and each it chose before that is
    // still worth a check (a link that lost its address with its cable stays reported; a bridge
    // left without an address, or whose ports are all virtual and down or gone, leaves); last, with -A, the physical links chosen
    // before that are gone, for the hold after they went (a virtual one leaves at once).
    std::vector<ChosenLink> Choose(const std::vector<udp::NetInterface>& interfaces, Clock::time_point now);

    // The links to report when the interfaces could not be listed: every one named or chosen
    // before, as gone, forgetting none.
    std::vector<ChosenLink> Unlisted() const;

private:
    struct Chosen {
        bool virtualLink = false;
        std::optional<Clock::time_point> goneSince;
    };
    bool Named(const std::string& name) const;

    std::vector<std::string> m_names;
    bool m_all;
    Clock::duration m_goneHold;
    std::map<std::string, Chosen> m_chosenBefore; // by -A, by name
};

} // namespace cli
