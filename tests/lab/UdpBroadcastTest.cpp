/*
 * Broadcasts from a server on host a and checks the socket's broadcast option, the errors raised
 * and what comes back. The fixture activates the server before the test body, so a test that
 * breaks the network does so under a socket that is already open. A broadcast is echoed to its
 * sender, which lets the one log on host a show that a send went out and, with a later loopback
 * marker, that a failed one did not.
 */
#include "udp/IdUDPServer.h"

#include "LabFixture.h"
#include "ReceivedLog.h"
#include "UdpProbes.h"
#include "udp/IdException.h"
#include "udp/NetInterface.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

class UdpBroadcast : public lab::LabFixture {
protected:
    void SetUp() override
    {
        lab::LabFixture::SetUp();
        if (IsSkipped())
            return;
        m_server.SetDefaultPort(kProbePort);
        m_server.SetOnUDPRead(m_log.Handler());
        TheLab().RunIn("a", [&] { m_server.SetActive(true); });
    }

    // Asks the socket itself, not the server's BroadcastEnabled. GetBroadcast() returns an error
    // that converts to false on success, hence EXPECT_FALSE. Binding 0 is the one activation
    // added, so the server must be active.
    bool BroadcastOption()
    {
        bool on = false;
        EXPECT_FALSE(m_server.Bindings().Items(0)->Handle()->GetBroadcast(on));
        return on;
    }

    void BroadcastFromA(const std::string& text) { TheLab().RunIn("a", [&] { m_server.Broadcast(text, kProbePort); }); }

    ReceivedLog m_log; // outlives the server: deactivation may still run a pending hand-over
    TIdUDPServer m_server{nullptr};
};

struct Fault {
    const char* name;
    std::function<void(lab::Lab&)> apply;
    const char* why; // the refusal's words
};

// gtest finds this by argument-dependent lookup, so it has to stay in Fault's namespace; without
// it a failure would print the parameter as raw bytes.
void PrintTo(const Fault& fault, std::ostream* os)
{
    *os << fault.name;
}

class UdpBroadcastFaults : public UdpBroadcast, public ::testing::WithParamInterface<Fault> {};

} // namespace

TEST_F(UdpBroadcast, OptionIsOnOnlyForTheSend)
{
    EXPECT_FALSE(BroadcastOption()) << "activation applies BroadcastEnabled (false)";
    BroadcastFromA("ALPHA"); // to 255.255.255.255 this succeeds only with the option on
    EXPECT_FALSE(BroadcastOption()) << "a successful send restores BroadcastEnabled";

    m_server.SetBroadcastEnabled(true);
    EXPECT_TRUE(BroadcastOption()) << "applied at once while active";
    BroadcastFromA("BRAVO");
    EXPECT_TRUE(BroadcastOption());
    m_server.SetBroadcastEnabled(false);
    EXPECT_FALSE(BroadcastOption());
    // Both sends must have come back as echoes, one with BroadcastEnabled off and one with it on.
    ASSERT_TRUE(m_log.WaitForCount(2));
}

TEST_F(UdpBroadcast, APlainSocketMayNotSendToTheBroadcastAddress)
{
    // The reason the option matters at all: without it the stack refuses the send.
    TheLab().RunIn("a", [] {
        udp::SocketError error;
        auto socket = udp::OpenUdpSocket(error);
        ASSERT_TRUE(socket) << error.message;
        size_t sent = 0;
        const udp::SocketError refused = socket->SendTo("x", 1, udp::kLimitedBroadcast, kProbePort, sent);
        EXPECT_EQ(refused.code, EACCES) << refused.message;
    });
}

TEST_P(UdpBroadcastFaults, SendFailsAsUnreachableAndLeavesTheOptionOn)
{
    GetParam().apply(TheLab());
    try {
        BroadcastFromA("ALPHA");
        FAIL() << "the broadcast went out";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), ENETUNREACH);
        EXPECT_EQ(e.Message(), GetParam().why);
    }
    EXPECT_TRUE(BroadcastOption()) << "a failed send leaves the option on";
    EXPECT_TRUE(m_server.Active()) << "the server stays active for the next check";

    // Nothing of the failed send came back: the first thing to arrive is a later marker.
    TheLab().RunIn("a", [] { SendDatagram("127.0.0.1", kProbePort, "marker"); });
    // Both faults must leave loopback working, since the marker takes that way.
    ASSERT_TRUE(m_log.WaitForCount(1));
    EXPECT_EQ(m_log.Items().front().bytes, "marker");
}

// Both faults give ENETUNREACH, so only the text tells a missing route from a missing carrier.
INSTANTIATE_TEST_SUITE_P(
    Faults, UdpBroadcastFaults,
    ::testing::Values(Fault{"LoopbackOnly", [](lab::Lab& l) { l.LoopbackOnly("a"); }, udp::kNoBroadcastRouteText},
                      Fault{"PeerUnplugged", [](lab::Lab& l) { l.Unplug("a"); }, udp::kNoCarrierText}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UdpBroadcast, TheStacksOwnUnreachableComesBackAsAnError)
{
    // With no route at all the send itself fails (no carrier rule involved for a unicast).
    TheLab().LoopbackOnly("a");
    TheLab().RunIn("a", [] {
        udp::SocketError error;
        auto socket = udp::OpenUdpSocket(error);
        ASSERT_TRUE(socket) << error.message;
        // Starts at 1 so that the final check for 0 proves SendTo() wrote it on failure.
        size_t sent = 1;
        const udp::SocketError e = socket->SendTo("x", 1, lab::Lab::Address("b"), kProbePort, sent);
        EXPECT_EQ(e.code, ENETUNREACH);
        EXPECT_EQ(e.message, "Network is unreachable");
        EXPECT_EQ(sent, 0u);
    });
}

TEST_F(UdpBroadcast, WorksAgainOnceThePeerIsPluggedBackIn)
{
    TheLab().Unplug("a");
    EXPECT_THROW(BroadcastFromA("LOST"), EIdSocketError);
    TheLab().Plug("a");
    BroadcastFromA("FOUND");
    ASSERT_TRUE(m_log.WaitForCount(1));
    // Sent only after FOUND is in, which fixes the order of the log; an echo of LOST would have
    // taken item 0.
    TheLab().RunIn("a", [] { SendDatagram("127.0.0.1", kProbePort, "marker"); });
    ASSERT_TRUE(m_log.WaitForCount(2));
    EXPECT_EQ(m_log.Items()[0].bytes, "FOUND");
    EXPECT_EQ(m_log.Items()[1].bytes, "marker");
}

TEST_F(UdpBroadcast, ADatagramTooLargeForUdpRaisesAndLeavesTheOptionOn)
{
    try {
        // An IPv4 packet holds at most 65535 bytes; less 20 for the IP header and 8 for UDP, that
        // leaves 65507, so 70000 cannot fit.
        BroadcastFromA(std::string(70000, 'x'));
        FAIL() << "a 70000-byte datagram went out";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), EMSGSIZE);
        EXPECT_EQ(e.Message(), "Message too long");
    }
    EXPECT_TRUE(BroadcastOption());
}
