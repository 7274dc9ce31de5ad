// The interface list on Windows: GetAdaptersAddresses for IPv4, with each adapter's friendly name
// (as UTF-8), its IPv4 index (IfIndex), its operational state and its unicast IPv4 addresses with
// their prefix lengths. Windows has no separate carrier flag: an adapter whose cable is out is
// not operational (OperStatus Down), and Windows takes its addresses out of use (a static one can
// stay listed, behind a link-local one). An adapter that is switched off is not listed at all.
// Virtual links and software bridges are a Linux matter: none is marked here.
#include "Adapters.h"

#include "WinsockError.h"
#include "os/WideText_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace udp::winsock {
namespace {

using GetAdaptersAddressesFn = ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);

// The list can grow between asking for its size and reading it: ask again, this often.
constexpr int kAttempts = 4;

GetAdaptersAddressesFn LoadGetAdaptersAddresses(SocketError& error)
{
    static std::once_flag once;
    static GetAdaptersAddressesFn function = nullptr;
    static SocketError failure;
    std::call_once(once, [] {
        HMODULE module = LoadLibraryA("IPHLPAPI.DLL");
        FARPROC address = module ? GetProcAddress(module, "GetAdaptersAddresses") : nullptr;
        if (!address) {
            const DWORD code = GetLastError();
            failure = {SocketErrc::Other, static_cast<int>(code),
                       "Could not load GetAdaptersAddresses from IPHLPAPI.DLL: " + SystemMessage(code)};
            return;
        }
        function = reinterpret_cast<GetAdaptersAddressesFn>(reinterpret_cast<void (*)()>(address));
    });
    if (!function)
        error = failure;
    return function;
}

bool Ipv4Of(const SOCKET_ADDRESS& address, std::array<uint8_t, 4>& octets)
{
    if (!address.lpSockaddr || address.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in)) ||
        address.lpSockaddr->sa_family != AF_INET)
        return false;
    sockaddr_in in;
    std::memcpy(&in, address.lpSockaddr, sizeof in);
    std::memcpy(octets.data(), &in.sin_addr, octets.size());
    return true;
}

// Windows XP gives no prefix length with the address: the adapter's prefixes hold it (the
// network's, besides host and broadcast prefixes of length 32).
unsigned PrefixFromPrefixes(const IP_ADAPTER_ADDRESSES_XP& adapter, const std::array<uint8_t, 4>& address)
{
    for (const IP_ADAPTER_PREFIX_XP* p = adapter.FirstPrefix; p; p = p->Next) {
        std::array<uint8_t, 4> network{};
        if (p->PrefixLength == 0 || p->PrefixLength >= 32 || !Ipv4Of(p->Address, network))
            continue;
        const InterfaceAddress candidate{address, p->PrefixLength};
        if (candidate.NetworkText() == InterfaceAddress{network, p->PrefixLength}.NetworkText())
            return p->PrefixLength;
    }
    return 32;
}

NetInterface FromAdapter(const IP_ADAPTER_ADDRESSES_XP& adapter)
{
    NetInterface i;
    i.name = os::Utf8FromWide(adapter.FriendlyName);
    i.index = adapter.IfIndex;
    i.up = adapter.OperStatus != IfOperStatusNotPresent;
    i.running = adapter.OperStatus == IfOperStatusUp;
    i.loopback = adapter.IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    i.pointToPoint = adapter.IfType == IF_TYPE_PPP || adapter.IfType == IF_TYPE_TUNNEL;
    i.broadcast = !i.loopback && !i.pointToPoint;
    i.mtu = adapter.Mtu;
    for (const IP_ADAPTER_UNICAST_ADDRESS_XP* u = adapter.FirstUnicastAddress; u; u = u->Next) {
        InterfaceAddress a;
        if (!Ipv4Of(u->Address, a.address))
            continue;
        // Since Vista the entry is longer and holds the on-link prefix length.
        if (u->Length >= sizeof(IP_ADAPTER_UNICAST_ADDRESS_LH))
            a.prefixLength = reinterpret_cast<const IP_ADAPTER_UNICAST_ADDRESS_LH*>(u)->OnLinkPrefixLength;
        else
            a.prefixLength = PrefixFromPrefixes(adapter, a.address);
        if (a.prefixLength > 32)
            a.prefixLength = 32;
        i.addresses.push_back(a);
    }
    // An adapter whose cable is out can be listed with a link-local address (169.254.0.0/16)
    // before its own: the first address is the one reported and labelled, so the own one comes
    // first, and the link keeps its network when the cable is pulled.
    std::stable_partition(i.addresses.begin(), i.addresses.end(),
                          [](const InterfaceAddress& a) { return !(a.address[0] == 169 && a.address[1] == 254); });
    return i;
}

} // namespace

SocketError ReadAdapters(std::vector<NetInterface>& interfaces)
{
    interfaces.clear();
    SocketError error;
    const GetAdaptersAddressesFn getAdaptersAddresses = LoadGetAdaptersAddresses(error);
    if (!getAdaptersAddresses)
        return error;
    ULONG size = 16 * 1024;
    std::vector<ULONGLONG> buffer; // aligned as the entries need
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < kAttempts && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(size / sizeof(ULONGLONG) + 1, 0);
        size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
        result = getAdaptersAddresses(AF_INET,
                                      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                                          GAA_FLAG_INCLUDE_PREFIX,
                                      nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
    }
    if (result == ERROR_NO_DATA)
        return {};
    if (result != ERROR_SUCCESS) {
        SocketError e = WinsockError(static_cast<int>(result));
        e.message = "The network adapters could not be read: " + e.message;
        return e;
    }
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES_XP*>(buffer.data()); a; a = a->Next)
        if (a->IfIndex != 0) // 0: IPv4 is off on it
            interfaces.push_back(FromAdapter(*a));
    std::sort(interfaces.begin(), interfaces.end(),
              [](const NetInterface& x, const NetInterface& y) { return x.index < y.index; });
    return {};
}

} // namespace udp::winsock

namespace udp {

SocketError ListInterfaces(std::vector<NetInterface>& interfaces)
{
    return winsock::ReadAdapters(interfaces);
}

} // namespace udp
