#pragma once
// Which links a check with -I or -A probes, chosen afresh before every check from the host's
// interfaces (udp/NetInterface.h), so that a watch follows links that come, go or lose their address.
#include "udp/NetInterface.h"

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

// Whether -A checks this interface: broadcast, neither loopback nor point-to-point, not a bridge
// without a port, with an IPv4 address.
bool CheckedByAll(const udp::NetInterface& interface);

// The host's interfaces, and every IPv4 address it has (which no census counts as a peer).
struct HostLinks {
    std::vector<udp::NetInterface> interfaces;
    std::set<std::string> addresses;
};
udp::SocketError ListHostLinks(HostLinks& host);

class LinkChoice {
public:
    LinkChoice(std::vector<std::string> names, bool all) : m_names(std::move(names)), m_all(all) {}

    // The names given that match no interface in `interfaces` (an index is a name too): a bad
    // argument when the program starts.
    std::vector<std::string> Unknown(const std::vector<udp::NetInterface>& interfaces) const;

    // The links to check now: those named, then with -A each interface it checks and each it has
    // chosen before (a link that lost its address with its cable stays reported), by index; a
    // link that is gone comes last. Remembers what it chose.
    std::vector<ChosenLink> Choose(const std::vector<udp::NetInterface>& interfaces);

private:
    std::vector<std::string> m_names;
    bool m_all;
    std::set<std::string> m_chosenBefore; // by -A, by name
};

} // namespace cli
