// The Winsock backend over a fake Winsock that counts what it hands out: every start-up, socket
// and event is given back on every path, and addresses are read before Winsock sees them. No
// real socket is opened.
#include "udp/winsock/WinsockApi.h"

#include "AllocationFault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using udp::winsock::WinsockApi;

namespace {

// Each resource has a pair of counters, one for what was handed out and one for what came back; a
// pair that differs means a leak. The last field keeps the address given to bind.
struct Counts {
    int started = 0, cleanedUp = 0;
    int sockets = 0, socketsClosed = 0;
    int events = 0, eventsClosed = 0;
    int binds = 0;
    sockaddr_in bound{};
};

// Global because the Winsock table holds plain function pointers, which cannot carry state; SetUp
// resets it for each test.
Counts g_counts;

int WSAAPI FakeStartup(WORD, LPWSADATA)
{
    ++g_counts.started;
    return 0;
}
int WSAAPI FakeCleanup()
{
    ++g_counts.cleanedUp;
    return 0;
}
int WSAAPI FakeLastError()
{
    return WSAENETDOWN;
}
SOCKET WSAAPI FakeSocket(int, int, int)
{
    ++g_counts.sockets;
    // Only INVALID_SOCKET means failure, so this number passes for an open socket.
    return 100;
}
int WSAAPI FakeCloseSocket(SOCKET)
{
    ++g_counts.socketsClosed;
    return 0;
}
WSAEVENT WSAAPI FakeCreateEvent()
{
    ++g_counts.events;
    // The first event is 0x201, the next 0x202: distinct handles, and never null, which is
    // WSA_INVALID_EVENT.
    return reinterpret_cast<WSAEVENT>(static_cast<uintptr_t>(0x200 + g_counts.events));
}
BOOL WSAAPI FakeCloseEvent(WSAEVENT)
{
    ++g_counts.eventsClosed;
    return TRUE;
}
int WSAAPI FakeEventSelect(SOCKET, WSAEVENT, long)
{
    return 0;
}
int WSAAPI FakeBind(SOCKET, const sockaddr* address, int size)
{
    ++g_counts.binds;
    // An address of another size is not copied; the bytes stay zero and the comparison in the test
    // fails.
    if (size == sizeof g_counts.bound)
        std::memcpy(&g_counts.bound, address, sizeof g_counts.bound);
    return 0;
}

// Only the calls that opening and binding make; reaching any other crashes the test.
class FakeWinsock : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_counts = {};
        m_api.WSAStartup = FakeStartup;
        m_api.WSACleanup = FakeCleanup;
        m_api.WSAGetLastError = FakeLastError;
        m_api.socket = FakeSocket;
        m_api.closesocket = FakeCloseSocket;
        m_api.WSACreateEvent = FakeCreateEvent;
        m_api.WSACloseEvent = FakeCloseEvent;
        m_api.WSAEventSelect = FakeEventSelect;
        m_api.bind = FakeBind;
        udp::winsock::SetProcessWinsockForTesting(&m_api);
    }
    void TearDown() override { udp::winsock::SetProcessWinsockForTesting(nullptr); }

    WinsockApi m_api;
};

} // namespace

TEST_F(FakeWinsock, OpeningASocketGivesEverythingBackWhenAnAllocationFails)
{
    // The socket and the error are local to the first lambda, so they are gone when it ends and
    // the counts can be compared.
    const int allocations = testsupport::FailEachAllocation(
        [] {
            udp::SocketError error;
            const auto socket = udp::OpenUdpSocket(error);
        },
        [] {
            EXPECT_EQ(g_counts.cleanedUp, g_counts.started) << "WSAStartup balanced";
            EXPECT_EQ(g_counts.socketsClosed, g_counts.sockets);
            EXPECT_EQ(g_counts.eventsClosed, g_counts.events);
        });
    // Guards against an empty success: with nothing opened, each pair would match as 0 and 0.
    EXPECT_GT(allocations, 0);
    EXPECT_GT(g_counts.sockets, 0) << "the fake was reached";
}

TEST_F(FakeWinsock, BindReadsTheAddressAsInetPtonDoes)
{
    udp::SocketError error;
    const auto socket = udp::OpenUdpSocket(error);
    ASSERT_TRUE(socket) << error.message;

    // Leading zeros, a missing part, a part above 255 and a leading space, all of which inet_pton
    // refuses.
    for (const char* bad : {"01.2.3.4", "1.2.3.04", "1.2.3", "256.0.0.1", " 1.2.3.4"}) {
        const udp::SocketError refused = socket->Bind(bad, 4000);
        EXPECT_EQ(refused.code, WSAEINVAL) << bad;
        EXPECT_EQ(refused.message, std::string("'") + bad + "' is not an IPv4 address");
    }
    EXPECT_EQ(g_counts.binds, 0) << "a malformed address never reaches Winsock";

    // Bind returns a SocketError, which tests as false when there is none.
    ASSERT_FALSE(socket->Bind("198.51.100.7", 4000));
    ASSERT_EQ(g_counts.binds, 1);
    const unsigned char expected[4] = {198, 51, 100, 7};
    EXPECT_EQ(std::memcmp(&g_counts.bound.sin_addr, expected, 4), 0);
    // 4000 is 0x0FA0; with its two bytes swapped it reads as 0xA00F on a little-endian machine.
    EXPECT_EQ(g_counts.bound.sin_port, 0xa00f) << "4000 in network order";
}
