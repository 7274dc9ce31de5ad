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

uint32_t BestInterfaceFor(const std::array<uint8_t, 4>& destination)
{
    const GetBestInterfaceFn getBestInterface = LoadGetBestInterface();
    IPAddr address = 0;
    std::memcpy(&address, destination.data(), sizeof address);
    DWORD index = 0;
    if (!getBestInterface || getBestInterface(address, &index) != NO_ERROR)
        return 0;
    return index;
}

} // namespace udp::winsock
