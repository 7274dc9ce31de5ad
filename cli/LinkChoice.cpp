#include "LinkChoice.h"

#include "NamePattern.h"

#include <algorithm>

namespace cli {
namespace {

// A bridge that no other host can be on: no port that is a device, and every virtual port down
// or gone (docker0 without containers, virbr0 whose guests stopped).
bool IdleBridge(const udp::NetInterface& i)
{
    return i.bridge && !i.bridgeHasPhysicalPort && !i.bridgeHasLivePort;
}

// The address of a link whose every address is a /31 or /32 (no broadcast segment); nullptr for
// a link with a segment or without an address.
const udp::InterfaceAddress* WithoutSegment(const udp::NetInterface& i)
{
    return i.addresses.empty() || i.SegmentAddress() ? nullptr : &i.addresses.front();
}

// What -A never checks, however it was chosen: it leaves as soon as it becomes so.
bool LeftOutByAll(const udp::NetInterface& i)
{
    return !i.broadcast || i.loopback || i.pointToPoint || IdleBridge(i) || (i.bridge && i.addresses.empty()) ||
           WithoutSegment(i);
}

} // namespace

bool CheckedByAll(const udp::NetInterface& i)
{
    return !LeftOutByAll(i) && !i.addresses.empty();
}

std::string NotSentReason(const udp::NetInterface& i)
{
    if (!i.up)
        return "the interface is down";
    if (!i.running)
        return udp::kNoCarrierText;
    if (i.addresses.empty())
        return "the interface has no IPv4 address, so a probe would leave with another one's";
    if (const udp::InterfaceAddress* a = WithoutSegment(i))
        return "the interface's address is a /" + std::to_string(a->prefixLength) + ": no broadcast segment";
    return "";
}

udp::SocketError ListHostLinks(HostLinks& host)
{
    // Emptied first, because the loop below only inserts and would otherwise keep addresses from
    // an earlier listing.
    host = {};
    const udp::SocketError error = udp::ListInterfaces(host.interfaces);
    for (const udp::NetInterface& i : host.interfaces)
        for (const udp::InterfaceAddress& a : i.addresses)
            host.addresses.insert(a.Text());
    return error;
}

LinkChoice::LinkChoice(const std::vector<std::string>& names, bool all, Clock::duration goneHold)
    : m_all(all), m_goneHold(goneHold)
{
    for (const std::string& name : names)
        (IsNamePattern(name) ? m_patterns : m_names).push_back(name);
    if (all)
        m_patterns.push_back("*");
}

bool LinkChoice::ChoosesRoute() const
{
    return Named(kRouteLinkName);
}

bool LinkChoice::Named(const std::string& name) const
{
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

bool LinkChoice::Matched(const std::string& name) const
{
    return std::any_of(m_patterns.begin(), m_patterns.end(),
                       [&](const std::string& pattern) { return MatchesNamePattern(pattern, name); });
}

std::vector<ChosenLink> LinkChoice::Choose(const std::vector<udp::NetInterface>& interfaces, Clock::time_point now,
                                           const RouteLink& route)
{
    std::vector<ChosenLink> chosen;
    auto has = [&](const std::string& name) {
        return std::any_of(chosen.begin(), chosen.end(), [&](const ChosenLink& c) { return c.name == name; });
    };
    for (const std::string& name : m_names) {
        const bool byRoute = name == kRouteLinkName;
        const udp::NetInterface* found = nullptr;
        if (!byRoute)
            found = udp::FindInterface(interfaces, name);
        else if (const auto it = std::find_if(interfaces.begin(), interfaces.end(),
                                              [&](const udp::NetInterface& i) { return i.index == route.index; });
                 it != interfaces.end() && route.index)
            found = &*it;
        if (found && has(found->name))
            continue; // named twice: by index, or as the route's
        if (found) {
            chosen.push_back({found->name, true, *found, {}});
            m_seen.insert(name);
            if (byRoute)
                m_routeName = found->name;
        } else if (byRoute) {
            // No route now: reported under the link it last took, so that its series go on,
            // unless that link is checked on its own.
            const bool own = m_routeName.empty() || Matched(m_routeName) ||
                             (Named(m_routeName) && udp::FindInterface(interfaces, m_routeName));
            const std::string last = own ? name : m_routeName;
            if (!has(last))
                chosen.push_back({last, false, {}, route.reason.empty() ? "no route for 255.255.255.255" : route.reason});
        } else if (!has(name)) {
            chosen.push_back({name, false, {}, m_seen.count(name) ? "" : "no interface has this name on this host"});
        }
    }
    if (m_patterns.empty())
        return chosen;
    std::set<std::string> listed;
    for (const udp::NetInterface& i : interfaces) {
        listed.insert(i.name);
        if (has(i.name))
            continue;
        if (!Matched(i.name)) {
            m_chosenBefore.erase(i.name); // renamed away from the pattern
            continue;
        }
        const auto before = m_chosenBefore.find(i.name);
        if (before == m_chosenBefore.end() ? CheckedByAll(i) : !LeftOutByAll(i)) {
            chosen.push_back({i.name, true, i, {}});
            m_chosenBefore[i.name] = {i.virtualLink, std::nullopt};
        } else if (before != m_chosenBefore.end()) {
            m_chosenBefore.erase(before);
        }
    }
    for (auto it = m_chosenBefore.begin(); it != m_chosenBefore.end();) {
        Chosen& c = it->second;
        if (listed.count(it->first) || has(it->first)) {
            ++it;
            continue;
        }
        if (!c.goneSince)
            c.goneSince = now;
        // A virtual link that goes was taken away (a stopped container); a NIC that goes is a fault.
        if (c.virtualLink || now - *c.goneSince >= m_goneHold) {
            it = m_chosenBefore.erase(it);
            continue;
        }
        chosen.push_back({it->first, false, {}, {}});
        ++it;
    }
    return chosen;
}

std::vector<ChosenLink> LinkChoice::Unlisted() const
{
    std::vector<ChosenLink> chosen;
    for (const std::string& name : m_names)
        chosen.push_back({name == kRouteLinkName && !m_routeName.empty() ? m_routeName : name, false, {}, {}});
    for (const auto& [name, c] : m_chosenBefore)
        if (!Named(name) && name != m_routeName)
            chosen.push_back({name, false, {}, {}});
    return chosen;
}

} // namespace cli
