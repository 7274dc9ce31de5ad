/*
 * Turns a list of names and the host's interfaces into the links one check probes. ListHostLinks
 * takes the snapshot, while Unknown and Choose work on whatever list they are handed. Only Choose
 * changes state: with m_all set, m_chosenBefore grows from call to call and is never pruned, so a
 * link once picked stays in the result.
 */
#include "LinkChoice.h"

#include <algorithm>

namespace cli {

bool CheckedByAll(const udp::NetInterface& i)
{
    return i.broadcast && !i.loopback && !i.pointToPoint && !i.idleBridge && !i.addresses.empty();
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

std::vector<std::string> LinkChoice::Unknown(const std::vector<udp::NetInterface>& interfaces) const
{
    std::vector<std::string> unknown;
    for (const std::string& name : m_names)
        if (!udp::FindInterface(interfaces, name))
            unknown.push_back(name);
    return unknown;
}

std::vector<ChosenLink> LinkChoice::Choose(const std::vector<udp::NetInterface>& interfaces)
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
    // If eth0 loses its address, CheckedByAll turns false but m_chosenBefore still admits it, with
    // exists true. Once it leaves the list too, the last loop adds it with exists false.
    for (const udp::NetInterface& i : interfaces)
        if ((CheckedByAll(i) || m_chosenBefore.count(i.name)) && !has(i.name)) {
            chosen.push_back({i.name, true, i});
            m_chosenBefore.insert(i.name);
        }
    for (const std::string& name : m_chosenBefore)
        if (!has(name))
            chosen.push_back({name, false, {}});
    return chosen;
}

} // namespace cli
