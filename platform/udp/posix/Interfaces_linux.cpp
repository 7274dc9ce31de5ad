// The interface list on Linux. rtnetlink gives everything in one pass, in the calling thread's own
// network namespace: each link with its flags, its kind (a bridge) and its master (a bridge's
// ports), then every IPv4 address. glibc's getifaddrs() and if_nameindex() read netlink too, so
// where a sandbox refuses AF_NETLINK they fail as well; the way left is the AF_INET socket's
// ioctls (SIOCGIFCONF for the addresses, SIOCGIFFLAGS, SIOCGIFINDEX and SIOCGIFMTU per name), with
// the names of address-less interfaces from /proc/thread-self/net/dev, and bridges, their ports and
// which links are virtual from sysfs.
#include "Interfaces.h"

#include "ErrnoError.h"
#include "InterfaceIoctl.h"
#include "LinkShapes.h"
#include "RouteSocket.h"
#include "UniqueFd.h"

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace udp::posix {
namespace {

// A dump interrupted by a change of the list (NLM_F_DUMP_INTR) is read again, this often.
constexpr int kDumpAttempts = 3;

struct LinkDumpRequest {
    nlmsghdr header;
    ifinfomsg link;
    rtattr extMask;
    uint32_t extMaskValue;
};

struct AddressDumpRequest {
    nlmsghdr header;
    ifaddrmsg address;
};

std::optional<std::vector<LinkEntry>> DumpLinks(RouteSocket& rtnl)
{
    LinkDumpRequest req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = RTM_GETLINK;
    req.header.nlmsg_flags = NLM_F_REQUEST;
    req.link.ifi_family = AF_UNSPEC;
    // Only the flags, names, kinds, masters, lower links, MTUs and devices are read: spare the
    // kernel the counters.
    req.extMask.rta_type = IFLA_EXT_MASK;
    req.extMask.rta_len = RTA_LENGTH(sizeof(uint32_t));
    req.extMaskValue = RTEXT_FILTER_SKIP_STATS;
    return rtnl.Dump(req.header, &ParseLinkDump);
}

std::optional<std::vector<AddressEntry>> DumpAddresses(RouteSocket& rtnl)
{
    AddressDumpRequest req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = RTM_GETADDR;
    req.header.nlmsg_flags = NLM_F_REQUEST;
    req.address.ifa_family = AF_INET;
    return rtnl.Dump(req.header, &ParseAddressDump);
}

NetInterface FromFlags(std::string name, uint32_t index, uint32_t flags)
{
    NetInterface i;
    i.name = std::move(name);
    i.index = index;
    i.up = (flags & IFF_UP) != 0;
    i.running = (flags & IFF_RUNNING) != 0;
    i.broadcast = (flags & IFF_BROADCAST) != 0;
    i.loopback = (flags & IFF_LOOPBACK) != 0;
    i.pointToPoint = (flags & IFF_POINTOPOINT) != 0;
    return i;
}

std::optional<std::vector<NetInterface>> FromNetlink(RouteSocket& rtnl)
{
    std::optional<std::vector<LinkEntry>> links;
    std::optional<std::vector<AddressEntry>> addresses;
    for (int attempt = 0; attempt < kDumpAttempts && !links; ++attempt)
        links = DumpLinks(rtnl);
    for (int attempt = 0; attempt < kDumpAttempts && links && !addresses; ++attempt)
        addresses = DumpAddresses(rtnl);
    if (!links || !addresses)
        return std::nullopt;

    // Primary addresses first, each group in the kernel's order.
    std::stable_partition(addresses->begin(), addresses->end(), [](const AddressEntry& a) { return !a.secondary; });
    std::vector<NetInterface> interfaces;
    for (const LinkEntry& l : *links) {
        NetInterface i = FromFlags(l.name, l.index, l.flags);
        // The carrier itself (IFF_LOWER_UP) changes at once; the operational state a moment later.
        i.running = i.running && (l.flags & IFF_LOWER_UP) != 0;
        i.mtu = l.mtu;
        for (const AddressEntry& a : *addresses)
            if (a.index == l.index)
                i.addresses.push_back({a.address, a.prefixLength});
        interfaces.push_back(std::move(i));
    }
    std::vector<LinkShape> shapes;
    for (const LinkEntry& l : *links)
        shapes.push_back(ShapeOf(l, *links));
    MarkBridges(shapes, interfaces);
    return interfaces;
}

// Every interface name of the thread's namespace, address-less ones too; nothing without /proc.
std::optional<std::vector<std::string>> ProcNames()
{
    std::ifstream dev("/proc/thread-self/net/dev");
    if (!dev)
        return std::nullopt;
    std::vector<std::string> names;
    std::string line;
    for (int header = 0; header < 2 && std::getline(dev, line); ++header) {
    }
    while (std::getline(dev, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const size_t first = line.find_first_not_of(' ');
        if (first < colon)
            names.push_back(line.substr(first, colon - first));
    }
    return names;
}

// sysfs shows the network namespace of whoever mounted it, which is not the thread's after a
// setns() without a new mount: it is believed only when it lists exactly the thread's interfaces
// under their indexes.
bool SysfsIsOurs(const std::vector<NetInterface>& interfaces)
{
    std::error_code error;
    std::set<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error))
        listed.insert(entry.path().filename().string());
    if (error || listed.size() != interfaces.size())
        return false;
    for (const NetInterface& i : interfaces) {
        std::ifstream index("/sys/class/net/" + i.name + "/ifindex");
        uint32_t value = 0;
        if (!(index >> value) || value != i.index)
            return false;
    }
    return true;
}

// A link as sysfs shows it: virtual when its device lives under /sys/devices/virtual/net; its
// ports (brif/) when it is a bridge; what it stacks on (lower_*: a VLAN's link, a bond's slaves).
LinkShape SysfsShape(const NetInterface& i, const std::vector<NetInterface>& interfaces)
{
    std::error_code error;
    const std::filesystem::path link = "/sys/class/net/" + i.name;
    LinkShape shape{i.index, std::filesystem::exists(link / "bridge", error), {}, {}};
    const std::string device = std::filesystem::canonical(link, error).string();
    shape.isVirtual = !error && device.rfind("/sys/devices/virtual/", 0) == 0;
    const auto indexOf = [&](const std::string& name) -> uint32_t {
        for (const NetInterface& other : interfaces)
            if (other.name == name)
                return other.index;
        return 0;
    };
    if (shape.bridge)
        for (const auto& entry : std::filesystem::directory_iterator(link / "brif", error))
            shape.ports.push_back(indexOf(entry.path().filename().string()));
    for (const auto& entry : std::filesystem::directory_iterator(link, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("lower_", 0) == 0)
            shape.lowers.push_back(indexOf(name.substr(6)));
    }
    return shape;
}

// Fails, with the errno in `failure`, when the addresses or any interface's flags cannot be read.
std::optional<std::vector<NetInterface>> FromIoctls(int fd, int& failure)
{
    const auto addresses = IoctlAddresses(fd);
    if (!addresses) {
        failure = errno;
        return std::nullopt;
    }
    std::vector<std::string> names = ProcNames().value_or(std::vector<std::string>{});
    for (const IoctlAddress& a : *addresses)
        if (std::find(names.begin(), names.end(), a.device) == names.end())
            names.push_back(a.device);
    std::vector<NetInterface> interfaces;
    for (const std::string& name : names) {
        const auto index = IoctlInterfaceIndex(fd, name);
        const auto state = index ? IoctlInterfaceState(fd, name) : std::nullopt;
        if (!state && errno == ENODEV)
            continue; // went away meanwhile
        if (!state) {
            failure = errno;
            return std::nullopt;
        }
        NetInterface i = FromFlags(name, *index, state->flags);
        i.running = state->running;
        i.mtu = IoctlInterfaceMtu(fd, name).value_or(0);
        for (const IoctlAddress& a : *addresses)
            if (a.device == name)
                i.addresses.push_back({a.address, a.prefixLength});
        interfaces.push_back(std::move(i));
    }
    if (SysfsIsOurs(interfaces)) {
        std::vector<LinkShape> shapes;
        for (const NetInterface& i : interfaces)
            shapes.push_back(SysfsShape(i, interfaces));
        MarkBridges(shapes, interfaces);
    }
    return interfaces;
}

} // namespace

SocketError ReadInterfaces(int inetFd, std::vector<NetInterface>& interfaces)
{
    interfaces.clear();
    RouteSocket rtnl;
    std::optional<std::vector<NetInterface>> read;
    if (rtnl.Open())
        read = FromNetlink(rtnl);
    int failure = 0;
    if (!read) {
        UniqueFd own;
        if (inetFd < 0) {
            own = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            if (!own)
                return ErrnoError(errno);
            inetFd = own.Get();
        }
        read = FromIoctls(inetFd, failure);
    }
    if (!read) {
        SocketError e = ErrnoError(failure != 0 ? failure : EIO); // the ioctls' reason: netlink failed first
        e.message = "The network interfaces could not be read: " + e.message;
        return e;
    }
    interfaces = std::move(*read);
    std::sort(interfaces.begin(), interfaces.end(),
              [](const NetInterface& a, const NetInterface& b) { return a.index < b.index; });
    return {};
}

} // namespace udp::posix

namespace udp {

SocketError ListInterfaces(std::vector<NetInterface>& interfaces)
{
    return posix::ReadInterfaces(-1, interfaces);
}

} // namespace udp
