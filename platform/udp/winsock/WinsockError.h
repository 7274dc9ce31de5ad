#pragma once
// SocketError values from Win32 and Winsock error codes, with the system's own text.
#include "udp/UdpSocket.h"

#include <string>

namespace udp::winsock {

// The system's message for `code` (FormatMessage), without the trailing line break; a generic
// text with the code's number (and its WSAE... name for the common Winsock codes) when the
// system has none.
std::string SystemMessage(unsigned long code);

// WSAEADDRINUSE is AddressInUse; every other code is Other.
SocketError WinsockError(int code);

} // namespace udp::winsock
