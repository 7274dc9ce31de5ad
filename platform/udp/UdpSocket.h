#pragma once
// The socket calls the UDP component makes. One backend per platform implements them:
// posix/ (Linux) and winsock/ (Windows). This header pulls in no platform header, and nothing
// outside the backends includes one.
//
// The contract every backend keeps:
// - No call throws. A failing call returns a SocketError with the portable kind, the system's
//   error code (errno, WSAGetLastError()) and the system's own text for that code; a successful
//   call returns an empty SocketError, which tests false. The component turns errors into
//   exceptions; the listener swallows the ones that concern a single datagram.
// - IPv4 only. Addresses are dotted-quad text; "" binds to all local addresses.
// - Threads: one thread (the listener) may sit in Wait() or ReceiveFrom() while another sends,
//   changes the broadcast option or calls Wake(). Destroying the socket closes it; the owner
//   destroys it only after every other thread has stopped using it.
// - No call spins: Wait() sleeps in the kernel until a datagram or Wake() arrives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace udp {

enum class SocketErrc {
    None,
    AddressInUse, // bind: another socket holds the address and port
    Other,        // anything else; the code and text say what
};

struct SocketError {
    SocketErrc kind = SocketErrc::None;
    int code = 0;
    std::string message;

    explicit operator bool() const { return kind != SocketErrc::None; }
};

enum class WaitResult {
    Readable, // a datagram (or a pending error) can be read without blocking
    Woken,    // Wake() was called
    Failed,   // the wait itself failed; `error` says why
};

// What ReceiveFrom() took off the socket.
struct Datagram {
    size_t size = 0;        // bytes stored in the buffer
    bool truncated = false; // the datagram was longer than the buffer: it is consumed, and its
                            // bytes must not be used (POSIX: MSG_TRUNC; Winsock: WSAEMSGSIZE)
    std::string peerIp;
    uint16_t peerPort = 0;
    uint32_t interfaceIndex = 0; // the interface it arrived on; 0 when the platform cannot tell (on
                                 // Windows only the sockets of OpenLinkUdpSocket read it)
};

inline constexpr const char* kLimitedBroadcast = "255.255.255.255";

// One UDP socket, open from construction to destruction.
class IUdpSocket {
public:
    virtual ~IUdpSocket() = default; // closes the socket

    // Binds to `ip` ("" = all local addresses) and `port` without any address-reuse option, so a
    // port that another socket holds gives SocketErrc::AddressInUse.
    virtual SocketError Bind(const std::string& ip, uint16_t port) = 0;

    // The socket-level broadcast option (SO_BROADCAST).
    virtual SocketError SetBroadcast(bool on) = 0;
    virtual SocketError GetBroadcast(bool& on) = 0;

    // Sends `size` bytes as one datagram to ip:port; `sent` is what the stack accepted.
    // To kLimitedBroadcast, a backend whose stack would "send" through an interface that has no
    // carrier first fails the send as network-unreachable (Linux keeps a link-down interface's
    // routes and still loops the broadcast back to the sender). The route is looked up in the
    // calling thread's network namespace, which for the program is the socket's own.
    // To kLimitedBroadcast the send is also pinned to the interface that lookup named, so that the
    // interface whose carrier was checked is the one the datagram leaves by.
    virtual SocketError SendTo(const void* data, size_t size, const std::string& ip, uint16_t port,
                               size_t& sent) = 0;

    // Blocks until a datagram can be read or Wake() is called, whichever comes first; Woken wins
    // when both hold. Never times out.
    virtual WaitResult Wait(SocketError& error) = 0;

    // Makes the current Wait() and every later one return Woken. Safe from any thread, any number
    // of times; there is no way back (the component opens a fresh socket for each activation).
    virtual void Wake() = 0;

    // Takes one datagram off the socket without blocking (a spurious readiness gives an error,
    // never a hang) and reports its sender and the interface it arrived on. A datagram longer than `capacity` is consumed and
    // reported as truncated, not as an error.
    virtual SocketError ReceiveFrom(void* buffer, size_t capacity, Datagram& datagram) = 0;
};

// Loads the platform's socket library where it has one to load (Winsock: WS2_32.DLL, by name, once
// per process); POSIX has nothing to load. The component calls it when it is created, so a
// missing library fails the creation.
SocketError LoadSocketLibrary();

// Opens a UDP socket of the platform's backend; on failure returns nullptr and fills `error`.
// A backend that needs its socket library started (Winsock) starts it here for every socket it
// opens (WSAStartup), and the socket cleans it up again when it closes (WSACleanup): the library
// is started exactly while a socket is open.
std::unique_ptr<IUdpSocket> OpenUdpSocket(SocketError& error);

} // namespace udp
