// The adapter Windows' route table picks for a destination (Adapters.h): on its own, apart from
// the adapter list, because every broadcast along the route asks it and the list is only for
// sends out one adapter and for the console program's interface list.
#include "Adapters.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>

namespace udp::winsock {
namespace {

using GetBestInterfaceFn = DWORD(WINAPI*)(IPAddr, PDWORD);

GetBestInterfaceFn LoadGetBestInterface()
{
    static const GetBestInterfaceFn function = [] {
        HMODULE module = LoadLibraryA("IPHLPAPI.DLL");
        FARPROC address = module ? GetProcAddress(module, "GetBestInterface") : nullptr;
        return reinterpret_cast<GetBestInterfaceFn>(reinterpret_cast<void (*)()>(address));
    }();
    return function;
}

} // namespace

uint32_t BestInterfaceFor(const std::array<uint8_t, 4>& destination, bool* noRoute)
{
    const GetBestInterfaceFn getBestInterface = LoadGetBestInterface();
    IPAddr address = 0;
    std::memcpy(&address, destination.data(), sizeof address);
    DWORD index = 0;
    const bool failed = getBestInterface && getBestInterface(address, &index) != NO_ERROR;
    if (noRoute)
        *noRoute = failed;
    return !getBestInterface || failed ? 0 : index;
}

} // namespace udp::winsock

namespace udp {

SocketError FindBroadcastRoute(uint16_t, uint32_t& index)
{
    bool noRoute = false;
    index = winsock::BestInterfaceFor({255, 255, 255, 255}, &noRoute);
    if (noRoute)
        return {SocketErrc::Other, 10051 /* WSAENETUNREACH */, kNoBroadcastRouteText};
    if (!index)
        return {SocketErrc::Other, 0, "the route for 255.255.255.255 could not be looked up"};
    return {};
}

} // namespace udp
