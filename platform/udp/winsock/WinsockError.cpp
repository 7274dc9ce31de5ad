#include "WinsockError.h"

#include <winsock2.h>

namespace udp::winsock {
namespace {

// The names of the codes that opening, binding and sending can give, for a system that has no
// text for them (Wine has none for the Winsock codes): a name can be looked up, a number hardly.
const char* WinsockName(unsigned long code)
{
    switch (code) {
    case WSAENETUNREACH: return "WSAENETUNREACH";
    case WSAEHOSTUNREACH: return "WSAEHOSTUNREACH";
    case WSAENETDOWN: return "WSAENETDOWN";
    case WSAEADDRINUSE: return "WSAEADDRINUSE";
    case WSAEADDRNOTAVAIL: return "WSAEADDRNOTAVAIL";
    case WSAEACCES: return "WSAEACCES";
    case WSAEMSGSIZE: return "WSAEMSGSIZE";
    case WSAENOBUFS: return "WSAENOBUFS";
    case WSAEMFILE: return "WSAEMFILE";
    case WSAEAFNOSUPPORT: return "WSAEAFNOSUPPORT";
    case WSASYSNOTREADY: return "WSASYSNOTREADY";
    case WSAVERNOTSUPPORTED: return "WSAVERNOTSUPPORTED";
    case WSANOTINITIALISED: return "WSANOTINITIALISED";
    default: return nullptr;
    }
}

} // namespace

std::string SystemMessage(unsigned long code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text ? std::string(text, length) : std::string();
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty()) {
        message = "Error " + std::to_string(code);
        if (const char* name = WinsockName(code))
            message += std::string(" (") + name + ")";
    }
    return message;
}

SocketError WinsockError(int code)
{
    return {code == WSAEADDRINUSE ? SocketErrc::AddressInUse : SocketErrc::Other, code,
            SystemMessage(static_cast<unsigned long>(code))};
}

} // namespace udp::winsock
