#include "LinkShapes.h"

#include <linux/if.h>

#include <map>
#include <set>
#include <string>

namespace udp::posix {
namespace {

// The kinds of link that stack on the one IFLA_LINK names (for a veth it is the peer instead).
const std::set<std::string> kStacked = {"vlan", "macvlan", "macvtap", "ipvlan", "ipvtap"};

using ShapeIndex = std::map<uint32_t, const LinkShape*>;

// Whether the link is a device or stacks on one (a VLAN of a NIC, a bond of NICs): a cable can
// be pulled under it. `seen` stops at a loop that a racing listing might show.
bool OnDevice(const ShapeIndex& byIndex, uint32_t index, std::set<uint32_t>& seen)
{
    const auto found = byIndex.find(index);
    if (found == byIndex.end() || !seen.insert(index).second)
        return false;
    if (!found->second->isVirtual)
        return true;
    for (uint32_t lower : found->second->lowers)
        if (OnDevice(byIndex, lower, seen))
            return true;
    return false;
}

} // namespace

LinkShape ShapeOf(const LinkEntry& link, const std::vector<LinkEntry>& links)
{
    LinkShape shape;
    shape.index = link.index;
    shape.bridge = link.kind == "bridge";
    shape.isVirtual = !link.device && (!link.kind.empty() || (link.flags & IFF_LOOPBACK) != 0);
    if (link.lower != 0 && kStacked.count(link.kind))
        shape.lowers.push_back(link.lower);
    for (const LinkEntry& other : links)
        if (other.master == link.index)
            (shape.bridge ? shape.ports : shape.lowers).push_back(other.index); // a bond's slaves are below it
    return shape;
}

void MarkBridges(const std::vector<LinkShape>& shapes, std::vector<NetInterface>& interfaces)
{
    ShapeIndex byIndex;
    for (const LinkShape& shape : shapes)
        byIndex[shape.index] = &shape;
    std::map<uint32_t, bool> carrier;
    for (const NetInterface& i : interfaces)
        carrier[i.index] = i.HasCarrier();
    for (NetInterface& i : interfaces) {
        const auto found = byIndex.find(i.index);
        if (found == byIndex.end())
            continue;
        const LinkShape& shape = *found->second;
        i.virtualLink = shape.isVirtual;
        i.bridge = shape.bridge;
        for (uint32_t port : shape.ports) {
            std::set<uint32_t> seen;
            if (OnDevice(byIndex, port, seen))
                i.bridgeHasPhysicalPort = true;
            else if (carrier.count(port) && carrier[port])
                i.bridgeHasLivePort = true;
        }
    }
}

} // namespace udp::posix
