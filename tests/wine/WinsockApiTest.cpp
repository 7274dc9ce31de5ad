// The Winsock loader and start-up failures. Nothing here opens a socket.
#include "udp/winsock/WinsockApi.h"

#include "udp/IdException.h"
#include "udp/IdUDPServer.h"
#include "udp/winsock/WinsockError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using udp::SocketError;
using udp::winsock::LoadWinsockApi;
using udp::winsock::WinsockApi;

TEST(WinsockApi, LoadsEveryCallFromWs2_32)
{
    WinsockApi api;
    SocketError error;
    ASSERT_TRUE(LoadWinsockApi("WS2_32.DLL", api, error)) << error.message;
    EXPECT_NE(api.WSAStartup, nullptr);
    EXPECT_NE(api.WSAWaitForMultipleEvents, nullptr);
    EXPECT_NE(api.recvfrom, nullptr);
}

TEST(WinsockApi, AMissingLibraryIsNamedInTheError)
{
    WinsockApi api;
    SocketError error;
    EXPECT_FALSE(LoadWinsockApi("NO_SUCH_SOCKETS.DLL", api, error));
    EXPECT_EQ(error.code, ERROR_MOD_NOT_FOUND);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The text after the colon is left unchecked, as the system supplies it.
    EXPECT_EQ(error.message.rfind("Could not load the socket library NO_SUCH_SOCKETS.DLL: ", 0), 0u) << error.message;
    EXPECT_EQ(api.WSAStartup, nullptr) << "nothing is filled in";
}

// KERNEL32.DLL loads without trouble but exports no WSAStartup, so the refusal has to come from
// looking up the calls and not from loading the library.
TEST(WinsockApi, ALibraryWithoutWinsockIsRefusedByTheMissingCall)
{
    WinsockApi api;
    SocketError error;
    EXPECT_FALSE(LoadWinsockApi("KERNEL32.DLL", api, error));
    EXPECT_EQ(error.message.rfind("The socket library has no WSAStartup: ", 0), 0u) << error.message;
}

TEST(WinsockError, OnlyAddressInUseIsSingledOut)
{
    EXPECT_EQ(udp::winsock::WinsockError(WSAEADDRINUSE).kind, udp::SocketErrc::AddressInUse);
    const SocketError other = udp::winsock::WinsockError(WSAENETUNREACH);
    EXPECT_EQ(other.kind, udp::SocketErrc::Other);
    EXPECT_EQ(other.code, WSAENETUNREACH);
    EXPECT_FALSE(other.message.empty());
    // Windows ends its message texts with a line break; it must be gone so that the message fits
    // into one line.
    EXPECT_EQ(other.message.find('\n'), std::string::npos);
}

namespace {

// WSAStartup returns its error code directly, so the failure can be reported without
// WSAGetLastError, which is null in this table.
int WSAAPI StartupNotReady(WORD, LPWSADATA)
{
    return WSASYSNOTREADY;
}

// A Winsock that loads but cannot start. Every other call is left null: reaching one crashes.
class WinsockThatCannotStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_api.WSAStartup = StartupNotReady;
        // The process keeps a pointer into the fixture, so TearDown must take it back before m_api
        // is destroyed.
        udp::winsock::SetProcessWinsockForTesting(&m_api);
    }
    void TearDown() override { udp::winsock::SetProcessWinsockForTesting(nullptr); }

    WinsockApi m_api;
};

} // namespace

// The failed start-up is expected from SetActive and not from the constructor. The exception
// carries the system's code and text, and the server ends up inactive with no bindings.
TEST_F(WinsockThatCannotStart, TheServerIsCreatedButActivationFails)
{
    TIdUDPServer server(nullptr);
    server.SetDefaultPort(4000);
    try {
        server.SetActive(true);
        FAIL() << "activation succeeded";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), WSASYSNOTREADY);
        EXPECT_EQ(e.Message(), udp::winsock::SystemMessage(WSASYSNOTREADY));
    }
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.Bindings().Count(), 0);
}

// Run by CTest with ws2_32 disabled in Wine (WINEDLLOVERRIDES=ws2_32=d), which sets
// PLUGCHECK_EXPECT_NO_WS2_32; elsewhere the library is there and there is nothing to see.
TEST(WinsockMissing, CreatingTheServerRaisesTheComponentsOwnException)
{
    if (!std::getenv("PLUGCHECK_EXPECT_NO_WS2_32"))
        GTEST_SKIP() << "WS2_32.DLL is available; the wine_without_ws2_32 test runs this";
    // Unlike a failed start-up, a library that cannot be loaded is expected to show in the
    // constructor already.
    try {
        TIdUDPServer server(nullptr);
        FAIL() << "the server was created without a socket library";
    } catch (const EIdSocketLibraryError& e) {
        EXPECT_EQ(e.Message().rfind("Could not load the socket library WS2_32.DLL: ", 0), 0u) << e.Message();
    }
}
