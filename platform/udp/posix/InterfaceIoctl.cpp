/*
 * Answers questions about network interfaces with one ioctl per fact, on a socket the caller
 * supplies and keeps. The lookups by name share one request builder, which rejects unusable names
 * before the kernel is asked, so a bad name and a vanished interface both come back as ENODEV. The
 * state query builds on the flags query and then refines its answer with the driver's link state.
 * The address listing stands apart: it fetches the whole table into a growing buffer, then asks
 * for the netmask of each entry.
 */
#include "InterfaceIoctl.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace udp::posix {
namespace {

// An ifreq naming `name`; false (ENODEV) for a name that does not fit.
bool Request(const std::string& name, ifreq& request)
{
    // Clearing the whole struct also supplies the name's terminating NUL, since the copy below
    // brings none; the >= in the length check keeps at least one byte for it.
    std::memset(&request, 0, sizeof request);
    if (name.empty() || name.size() >= sizeof request.ifr_name) {
        errno = ENODEV;
        return false;
    }
    std::memcpy(request.ifr_name, name.data(), name.size());
    return true;
}

unsigned PrefixLength(uint32_t networkOrderMask)
{
    const uint32_t mask = ntohl(networkOrderMask);
    unsigned length = 0;
    while (length < 32 && (mask & (UINT32_C(0x80000000) >> length)) != 0)
        ++length;
    return length;
}

} // namespace

std::optional<std::string> IoctlInterfaceName(int fd, uint32_t index)
{
    ifreq request{};
    request.ifr_ifindex = static_cast<int>(index);
    // ifr_ifindex is a signed int, so an index above INT32_MAX would not survive the cast.
    if (index == 0 || index > INT32_MAX) {
        errno = ENODEV;
        return std::nullopt;
    }
    if (::ioctl(fd, SIOCGIFNAME, &request) != 0)
        return std::nullopt;
    return std::string(request.ifr_name, strnlen(request.ifr_name, sizeof request.ifr_name));
}

std::optional<uint32_t> IoctlInterfaceIndex(int fd, const std::string& name)
{
    ifreq request;
    if (!Request(name, request) || ::ioctl(fd, SIOCGIFINDEX, &request) != 0)
        return std::nullopt;
    return static_cast<uint32_t>(request.ifr_ifindex);
}

std::optional<uint32_t> IoctlInterfaceFlags(int fd, const std::string& name)
{
    ifreq request;
    if (!Request(name, request) || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0)
        return std::nullopt;
    // ifr_flags is a signed short: without the step through uint16_t, flags of 0x9043 would widen
    // to 0xFFFF9043.
    return static_cast<uint16_t>(request.ifr_flags);
}

std::optional<uint32_t> IoctlInterfaceMtu(int fd, const std::string& name)
{
    ifreq request;
    if (!Request(name, request) || ::ioctl(fd, SIOCGIFMTU, &request) != 0 || request.ifr_mtu < 0)
        return std::nullopt;
    return static_cast<uint32_t>(request.ifr_mtu);
}

std::optional<IoctlState> IoctlInterfaceState(int fd, const std::string& name)
{
    const auto flags = IoctlInterfaceFlags(fd, name);
    if (!flags)
        return std::nullopt;
    IoctlState state{*flags, (*flags & IFF_UP) != 0, (*flags & IFF_UP) != 0 && (*flags & IFF_RUNNING) != 0};
    ethtool_value link{};
    link.cmd = ETHTOOL_GLINK;
    ifreq request;
    if (state.running && Request(name, request)) {
        // The kernel writes its answer through this pointer into `link`, which therefore has to
        // outlive the call.
        request.ifr_data = reinterpret_cast<char*>(&link);
        if (::ioctl(fd, SIOCETHTOOL, &request) == 0)
            state.running = link.data != 0; // a driver without it leaves IFF_RUNNING to tell
    }
    return state;
}

std::optional<std::vector<IoctlAddress>> IoctlAddresses(int fd)
{
    // The kernel fills what fits; a full buffer may mean more were left out, so grow and ask again.
    std::vector<ifreq> requests(16);
    ifconf list{};
    for (;;) {
        // The ioctl overwrites ifc_len with the bytes it filled, and a resize may move the buffer,
        // so both fields are set anew each round.
        list.ifc_len = static_cast<int>(requests.size() * sizeof(ifreq));
        list.ifc_req = requests.data();
        if (::ioctl(fd, SIOCGIFCONF, &list) != 0)
            return std::nullopt;
        // Done only if room for one more entry is left: with 16 slots, 15 entries are accepted,
        // while 16 lead to a retry with 64.
        if (static_cast<size_t>(list.ifc_len) + sizeof(ifreq) <= requests.size() * sizeof(ifreq))
            break;
        if (requests.size() >= 65536) {
            errno = ENOBUFS;
            return std::nullopt;
        }
        requests.resize(requests.size() * 4);
    }
    std::vector<IoctlAddress> addresses;
    const size_t count = static_cast<size_t>(list.ifc_len) / sizeof(ifreq);
    for (size_t i = 0; i < count; ++i) {
        const ifreq& entry = requests[i];
        if (entry.ifr_addr.sa_family != AF_INET)
            continue;
        IoctlAddress a;
        const std::string label(entry.ifr_name, strnlen(entry.ifr_name, sizeof entry.ifr_name));
        a.device = label.substr(0, label.find(':')); // a device name never holds ':'
        sockaddr_in address;
        std::memcpy(&address, &entry.ifr_addr, sizeof address);
        std::memcpy(a.address.data(), &address.sin_addr, a.address.size());
        // Given the address too, the kernel answers for that address of the label, not its primary.
        ifreq mask = entry;
        if (::ioctl(fd, SIOCGIFNETMASK, &mask) == 0 && mask.ifr_netmask.sa_family == AF_INET) {
            sockaddr_in netmask;
            std::memcpy(&netmask, &mask.ifr_netmask, sizeof netmask);
            a.prefixLength = PrefixLength(netmask.sin_addr.s_addr);
        }
        addresses.push_back(std::move(a));
    }
    return addresses;
}

} // namespace udp::posix
