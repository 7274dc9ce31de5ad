#pragma once
// The interfaces read through ioctls on an AF_INET socket: the way that is left where netlink is
// refused (a sandbox that allows only AF_INET). IFF_LOWER_UP does not fit the ioctl's flags, and
// the operational state (IFF_RUNNING) follows the carrier only a moment later, so the carrier
// itself comes from ethtool's link state (ETHTOOL_GLINK, unprivileged) where the driver has it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace udp::posix {

// One IPv4 address of SIOCGIFCONF.
struct IoctlAddress {
    std::string device; // the interface's name (the label's part before ':', for eth0:1)
    std::array<uint8_t, 4> address{};
    unsigned prefixLength = 32; // from SIOCGIFNETMASK; 32 when it could not be read
};

// `fd` is any AF_INET socket. Each returns nothing (with errno set) when the ioctl fails.
std::optional<std::string> IoctlInterfaceName(int fd, uint32_t index); // SIOCGIFNAME (ENODEV: no such index)
std::optional<uint32_t> IoctlInterfaceIndex(int fd, const std::string& name); // SIOCGIFINDEX
std::optional<uint32_t> IoctlInterfaceFlags(int fd, const std::string& name); // SIOCGIFFLAGS (16 bits)
std::optional<uint32_t> IoctlInterfaceMtu(int fd, const std::string& name);   // SIOCGIFMTU

// Up (IFF_UP) and running (IFF_RUNNING and, where the driver tells, a link: ETHTOOL_GLINK).
struct IoctlState {
    uint32_t flags = 0;
    bool up = false;
    bool running = false;
};
std::optional<IoctlState> IoctlInterfaceState(int fd, const std::string& name);
// Every IPv4 address of the namespace, in the kernel's order (an interface's primary first).
std::optional<std::vector<IoctlAddress>> IoctlAddresses(int fd);

} // namespace udp::posix
