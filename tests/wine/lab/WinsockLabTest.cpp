// The UDP component over Winsock, under Wine, inside lab host a. The same behaviour as on Linux:
// the bind message, the port's life, whole datagrams up to the buffer, the broadcast option
// around the send. Datagrams come from this host's own sockets.
#include "udp/IdUDPServer.h"

#include "ReceivedLog.h"
#include "WinProbes.h"
#include "rtl/Synchronize.h"
#include "udp/IdException.h"
#include "udp/winsock/WinsockApi.h"
#include "udp/winsock/WinsockError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string ActivationError(TIdUDPServer& server)
{
    try {
        server.SetActive(true);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('A' + i % 23);
    return bytes;
}

// A server on port 4000, all local addresses, recording what it receives.
class WinsockLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server.SetDefaultPort(kProbePort);
        m_server.SetOnUDPRead(m_log.Handler());
    }

    bool BroadcastOption()
    {
        bool on = false;
        EXPECT_FALSE(m_server.Bindings().Items(0)->Handle()->GetBroadcast(on));
        return on;
    }

    ReceivedLog m_log; // outlives the server: deactivation may still run a pending hand-over
    TIdUDPServer m_server{nullptr};
};

class WinsockLabSizes : public WinsockLab, public ::testing::WithParamInterface<int> {};

// Runs only in a loopback-only lab (wine-lab --loopback-only): no route to 255.255.255.255.
using WinsockNoRoute = WinsockLab;

} // namespace

TEST_F(WinsockLab, ASecondServerOnTheSamePortFailsWithTheBindMessageAndTheFirstKeepsReceiving)
{
    ASSERT_EQ(ActivationError(m_server), "");
    TIdUDPServer second(nullptr);
    second.SetDefaultPort(kProbePort);
    const unsigned long handles = OpenHandles();
    EXPECT_THROW(second.SetActive(true), EIdCouldNotBindSocket);
    EXPECT_EQ(ActivationError(second), "Could not bind socket. Address and port are already in use.");
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.Bindings().Count(), 0);
    EXPECT_EQ(OpenHandles(), handles) << "a failed activation leaves nothing open";

    SendDatagram(kHostA, kProbePort, "still there");
    ASSERT_TRUE(m_log.WaitForCount(1));
    EXPECT_EQ(m_log.Items().front().bytes, "still there");
}

TEST_F(WinsockLab, ThePortIsFreeWhenDeactivationReturnsAndTheServerCanComeBack)
{
    const unsigned long handles = OpenHandles();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(ActivationError(m_server), "");
        EXPECT_FALSE(PortIsFree(kProbePort));
        SendDatagram(kHostA, kProbePort, "round");
        ASSERT_TRUE(m_log.WaitForCount(static_cast<size_t>(round) + 1));

        m_server.SetActive(false);
        EXPECT_TRUE(PortIsFree(kProbePort));
        EXPECT_EQ(OpenHandles(), handles);
    }
}

TEST(WinsockLabServer, DestroyingAnActiveServerFreesThePort)
{
    {
        TIdUDPServer owner(nullptr);
        auto* server = new TIdUDPServer(&owner); // freed by its owner, as a form frees its components
        server->SetDefaultPort(kProbePort);
        ASSERT_EQ(ActivationError(*server), "");
        EXPECT_FALSE(PortIsFree(kProbePort));
    }
    EXPECT_TRUE(PortIsFree(kProbePort));
}

// (A foreign address such as 203.0.113.7 is no test here: Wine binds it without complaint, where
// Windows fails with WSAEADDRNOTAVAIL. The system's text for a socket error shows in WinsockNoRoute.)
TEST(WinsockLabServer, AnAddressThatIsNotDottedQuadFailsActivationAndNamesIt)
{
    TIdUDPServer server(nullptr);
    TIdSocketHandle* binding = server.Bindings().Add();
    const unsigned long handles = OpenHandles();
    for (const char* bad : {"not-an-address", "1.2.3", "1.2.3.256", "1.2.3.4.5", "01234.1.1.1", "1..2.3", " 1.2.3.4"}) {
        binding->SetIP(bad);
        EXPECT_EQ(ActivationError(server), std::string("'") + bad + "' is not an IPv4 address");
        EXPECT_FALSE(server.Active());
    }
    EXPECT_EQ(OpenHandles(), handles);
    binding->SetIP(kHostA);
    binding->SetPort(kProbePort);
    EXPECT_EQ(ActivationError(server), "") << "a dotted quad of this host binds";
}

TEST_P(WinsockLabSizes, DatagramsUpToTheBufferArriveWholeAndLongerOnesAreDropped)
{
    const int bufferSize = GetParam();
    m_server.SetBufferSize(bufferSize);
    ASSERT_EQ(ActivationError(m_server), "");
    const size_t full = static_cast<size_t>(bufferSize);
    for (size_t size : {size_t{0}, size_t{5}, full, full + 1, size_t{7}})
        SendDatagram(kHostA, kProbePort, Pattern(size));

    ASSERT_TRUE(m_log.WaitForCount(4)); // the last datagram shows the listener went on after the drop
    EXPECT_EQ(m_log.Sizes(), (std::vector<size_t>{0, 5, full, 7}));
    for (const ReceivedDatagram& d : m_log.Items()) {
        EXPECT_EQ(d.bytes, Pattern(d.bytes.size()));
        EXPECT_EQ(d.peerIp, kHostA);
        EXPECT_NE(d.peerPort, 0);
        EXPECT_EQ(d.positionAtEntry, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, WinsockLabSizes, ::testing::Values(TIdUDPServer::kDefaultBufferSize, 512));

TEST_F(WinsockLab, TheBroadcastOptionIsOnOnlyForTheSendAndTheOwnEchoComesBack)
{
    ASSERT_EQ(ActivationError(m_server), "");
    EXPECT_FALSE(BroadcastOption()) << "activation applies BroadcastEnabled (false)";
    m_server.Broadcast("ALPHA", kProbePort); // to 255.255.255.255 this succeeds only with the option on
    EXPECT_FALSE(BroadcastOption()) << "a successful send restores BroadcastEnabled";
    ASSERT_TRUE(m_log.WaitForCount(1));
    EXPECT_EQ(m_log.Items().front().bytes, "ALPHA");
    EXPECT_EQ(m_log.Items().front().peerPort, kProbePort) << "sent from the server's own socket";
}

TEST_F(WinsockLab, BroadcastEnabledAppliesAtOnceAndSurvivesASend)
{
    ASSERT_EQ(ActivationError(m_server), "");
    m_server.SetBroadcastEnabled(true);
    EXPECT_TRUE(BroadcastOption());
    m_server.Broadcast("", kProbePort);
    EXPECT_TRUE(BroadcastOption());
    m_server.SetBroadcastEnabled(false);
    EXPECT_FALSE(BroadcastOption());
}

TEST_F(WinsockLab, DeactivationRunsAPendingHandOverAndReturns)
{
    // The listener calls the wake hook once it has queued its hand-over and blocks for it.
    HANDLE queued = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(queued, nullptr);
    SetWakeMainThread([queued] { SetEvent(queued); });
    ASSERT_EQ(ActivationError(m_server), "");
    SendDatagram(kHostA, kProbePort, "pending");
    const DWORD waited = WaitForSingleObject(queued, 10000);
    SetWakeMainThread({});
    CloseHandle(queued);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the listener never handed the datagram over";

    m_server.SetActive(false);
    EXPECT_EQ(m_log.Sizes(), std::vector<size_t>{7}) << "deactivation ran the pending hand-over";
    EXPECT_TRUE(PortIsFree(kProbePort));
}

TEST_F(WinsockNoRoute, ABroadcastWithNoRouteRaisesAndLeavesTheOptionOn)
{
    ASSERT_EQ(ActivationError(m_server), "");
    try {
        m_server.Broadcast("ALPHA", kProbePort);
        FAIL() << "the broadcast went out with only loopback";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), WSAENETUNREACH) << e.Message();
        EXPECT_EQ(e.Message(), udp::winsock::SystemMessage(WSAENETUNREACH));
    }
    EXPECT_TRUE(BroadcastOption()) << "a failed send leaves the option on";
    EXPECT_TRUE(m_server.Active());

    SendDatagram("127.0.0.1", kProbePort, "still listening");
    ASSERT_TRUE(m_log.WaitForCount(1));
    EXPECT_EQ(m_log.Items().front().bytes, "still listening");
}
