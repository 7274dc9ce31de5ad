#pragma once
// Winsock 2, loaded by name at run time (LoadLibraryA("WS2_32.DLL") and GetProcAddress), so the
// program imports nothing from it: without the library, creating the UDP component fails with
// the component's own exception instead of the process failing to start.
// Include only from the Winsock backend: it pulls in <winsock2.h>.
#include "udp/UdpSocket.h"

#include <winsock2.h>

namespace udp::winsock {

// The calls the backend makes, with the exact types (and calling convention) that the Windows
// headers declare.
struct WinsockApi {
    decltype(&::WSAStartup) WSAStartup = nullptr;
    decltype(&::WSACleanup) WSACleanup = nullptr;
    decltype(&::WSAGetLastError) WSAGetLastError = nullptr;
    decltype(&::socket) socket = nullptr;
    decltype(&::closesocket) closesocket = nullptr;
    decltype(&::bind) bind = nullptr;
    decltype(&::setsockopt) setsockopt = nullptr;
    decltype(&::getsockopt) getsockopt = nullptr;
    decltype(&::sendto) sendto = nullptr;
    decltype(&::recvfrom) recvfrom = nullptr;
    decltype(&::WSACreateEvent) WSACreateEvent = nullptr;
    decltype(&::WSACloseEvent) WSACloseEvent = nullptr;
    decltype(&::WSASetEvent) WSASetEvent = nullptr;
    decltype(&::WSAEventSelect) WSAEventSelect = nullptr;
    decltype(&::WSAEnumNetworkEvents) WSAEnumNetworkEvents = nullptr;
    decltype(&::WSAWaitForMultipleEvents) WSAWaitForMultipleEvents = nullptr;
    decltype(&::WSAIoctl) WSAIoctl = nullptr; // for WSARecvMsg, an extension reached through it
};

// Loads `library` and resolves every call; on failure fills `error` (the system's code and text,
// naming the library or the missing entry point) and returns false. The library stays loaded.
bool LoadWinsockApi(const char* library, WinsockApi& api, SocketError& error);

// The process's Winsock, loaded from WS2_32.DLL on first use (thread-safe); nullptr, with the
// reason in `error`, when it cannot be loaded. The outcome is kept for the life of the process.
const WinsockApi* ProcessWinsock(SocketError& error);

// Makes ProcessWinsock() return `api` instead (tests: a Winsock whose start-up fails), or go
// back to the real one with nullptr. Not for use while sockets are open.
void SetProcessWinsockForTesting(const WinsockApi* api);

} // namespace udp::winsock
