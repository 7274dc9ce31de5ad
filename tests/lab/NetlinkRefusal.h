#pragma once
// A sandbox that refuses netlink, as a systemd unit with RestrictAddressFamilies=AF_INET or a
// container's seccomp profile does: a seccomp filter on the calling thread that fails
// socket(AF_NETLINK, ...) with EACCES, and, to refuse every way of reading the interfaces, the
// interface ioctls (SIOCGIFCONF, SIOCGIFFLAGS, SIOCGIFINDEX, SIOCGIFNAME, SIOCGIFNETMASK,
// SIOCGIFADDR, SIOCETHTOOL) too. There is no way back: install it on a thread of its own, or in a process just
// before exec() (the filter is inherited).

namespace lab {

enum class Refuse {
    Netlink,                   // socket(AF_NETLINK, ...)
    NetlinkAndInterfaceIoctls, // and the interface ioctls
};

// Raises LabError when the kernel does not take the filter, or the architecture has none here.
void RefuseOnThisThread(Refuse what);

} // namespace lab
