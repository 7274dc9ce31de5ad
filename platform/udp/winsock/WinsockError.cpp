#include "WinsockError.h"

#include <winsock2.h>

namespace udp::winsock {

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
    if (message.empty())
        message = "Error " + std::to_string(code);
    return message;
}

SocketError WinsockError(int code)
{
    return {code == WSAEADDRINUSE ? SocketErrc::AddressInUse : SocketErrc::Other, code,
            SystemMessage(static_cast<unsigned long>(code))};
}

} // namespace udp::winsock
