/*
 * Loads a Winsock library at run time and serves one table of its function pointers to the whole
 * process. ProcessWinsock returns the test override if one is set; otherwise the first caller runs
 * LoadWinsockApi, and its outcome, good or bad, stays in one static state that later callers read.
 * LoadWinsockApi accepts a library only when each entry point it asks for is found.
 */
#include "WinsockApi.h"

#include "WinsockError.h"

#include <atomic>
#include <mutex>

namespace udp::winsock {
namespace {

template <class F>
bool Resolve(HMODULE module, const char* name, F& function, SocketError& error)
{
    FARPROC address = GetProcAddress(module, name);
    if (!address) {
        // Read before the message is built, because the calls made there may replace the thread's
        // last error.
        const DWORD code = GetLastError();
        error = {SocketErrc::Other, static_cast<int>(code), std::string("The socket library has no ") + name +
                                                                ": " + SystemMessage(code)};
        return false;
    }
    // The header's declaration gives the type; GetProcAddress only an untyped address.
    function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
    return true;
}

// `api` is usable only when `loaded` is true; otherwise `error` holds the reason.
struct ProcessState {
    std::once_flag once;
    WinsockApi api;
    SocketError error;
    bool loaded = false;
};

ProcessState& State()
{
    static ProcessState state;
    return state;
}

// Kept apart from ProcessState, so an override neither starts nor alters the one real load.
std::atomic<const WinsockApi*> g_testApi{nullptr};

} // namespace

bool LoadWinsockApi(const char* library, WinsockApi& api, SocketError& error)
{
    HMODULE module = LoadLibraryA(library);
    if (!module) {
        const DWORD code = GetLastError();
        error = {SocketErrc::Other, static_cast<int>(code),
                 std::string("Could not load the socket library ") + library + ": " + SystemMessage(code)};
        return false;
    }
    // Filled locally first, so a failure halfway leaves the caller's `api` as it was.
    WinsockApi loaded;
    // && stops at the first missing name, so `error` describes that one.
    const bool ok = Resolve(module, "WSAStartup", loaded.WSAStartup, error) &&
                    Resolve(module, "WSACleanup", loaded.WSACleanup, error) &&
                    Resolve(module, "WSAGetLastError", loaded.WSAGetLastError, error) &&
                    Resolve(module, "socket", loaded.socket, error) &&
                    Resolve(module, "closesocket", loaded.closesocket, error) &&
                    Resolve(module, "bind", loaded.bind, error) &&
                    Resolve(module, "setsockopt", loaded.setsockopt, error) &&
                    Resolve(module, "getsockopt", loaded.getsockopt, error) &&
                    Resolve(module, "sendto", loaded.sendto, error) &&
                    Resolve(module, "recvfrom", loaded.recvfrom, error) &&
                    Resolve(module, "WSACreateEvent", loaded.WSACreateEvent, error) &&
                    Resolve(module, "WSACloseEvent", loaded.WSACloseEvent, error) &&
                    Resolve(module, "WSASetEvent", loaded.WSASetEvent, error) &&
                    Resolve(module, "WSAEventSelect", loaded.WSAEventSelect, error) &&
                    Resolve(module, "WSAEnumNetworkEvents", loaded.WSAEnumNetworkEvents, error) &&
                    Resolve(module, "WSAWaitForMultipleEvents", loaded.WSAWaitForMultipleEvents, error) &&
                    Resolve(module, "WSAIoctl", loaded.WSAIoctl, error);
    if (!ok) {
        FreeLibrary(module);
        return false;
    }
    api = loaded;
    return true;
}

const WinsockApi* ProcessWinsock(SocketError& error)
{
    if (const WinsockApi* test = g_testApi.load())
        return test;
    ProcessState& s = State();
    // Concurrent first callers wait here until the load ends, after which the state is only read
    // and needs no lock.
    std::call_once(s.once, [&s] { s.loaded = LoadWinsockApi("WS2_32.DLL", s.api, s.error); });
    if (!s.loaded) {
        error = s.error;
        return nullptr;
    }
    return &s.api;
}

void SetProcessWinsockForTesting(const WinsockApi* api)
{
    g_testApi.store(api);
}

} // namespace udp::winsock
