#include "LinkChoice.h"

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
        return "the interface has no carrier (cable out?)";
    if (i.addresses.empty())
        return "the interface has no IPv4 address, so a probe would leave with another one's";
    if (const udp::InterfaceAddress* a = WithoutSegment(i))
        return "the interface's address is a /" + std::to_string(a->prefixLength) + ": no broadcast segment";
    return "";
}

udp::SocketError ListHostLinks(HostLinks& host)
{
    host = {};
    const udp::SocketError error = udp::ListInterfaces(host.interfaces);
    for (const udp::NetInterface& i : host.interfaces)
        for (const udp::InterfaceAddress& a : i.addresses)
            host.addresses.insert(a.Text());
    return error;
}

std::vector<std::string> LinkChoice::Unknown(const std::vector<udp::NetInterface>& interfaces) const
{
    std::vector<std::string> unknown;
    for (const std::string& name : m_names)
        if (!udp::FindInterface(interfaces, name))
            unknown.push_back(name);
    return unknown;
}

bool LinkChoice::Named(const std::string& name) const
{
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

std::vector<ChosenLink> LinkChoice::Choose(const std::vector<udp::NetInterface>& interfaces, Clock::time_point now)
{
    std::vector<ChosenLink> chosen;
    auto has = [&](const std::string& name) {
        return std::any_of(chosen.begin(), chosen.end(), [&](const ChosenLink& c) { return c.name == name; });
    };
    for (const std::string& name : m_names) {
        const udp::NetInterface* found = udp::FindInterface(interfaces, name);
        if (found && has(found->name))
            continue; // named twice, once by index
        chosen.push_back(found ? ChosenLink{found->name, true, *found} : ChosenLink{name, false, {}});
    }
    if (!m_all)
        return chosen;
    std::set<std::string> listed;
    for (const udp::NetInterface& i : interfaces) {
        listed.insert(i.name);
        if (has(i.name))
            continue;
        const auto before = m_chosenBefore.find(i.name);
        if (before == m_chosenBefore.end() ? CheckedByAll(i) : !LeftOutByAll(i)) {
            chosen.push_back({i.name, true, i});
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
        chosen.push_back({it->first, false, {}});
        ++it;
    }
    return chosen;
}

std::vector<ChosenLink> LinkChoice::Unlisted() const
{
    std::vector<ChosenLink> chosen;
    for (const std::string& name : m_names)
        chosen.push_back({name, false, {}});
    for (const auto& [name, c] : m_chosenBefore)
        if (!Named(name))
            chosen.push_back({name, false, {}});
    return chosen;
}

} // namespace cli
