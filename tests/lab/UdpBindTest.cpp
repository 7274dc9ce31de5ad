/*
 * Checks what activation does to the port and to the process's descriptors, on success, on failure
 * and after deactivation. The tests activate servers inside host a, provoke a conflict or a bad
 * address there, and compare the error text with the expected one. A descriptor snapshot taken
 * just before the step under test shows whether a failed or ended activation left a socket behind,
 * and a port probe inside the same host shows whether the port can be bound again.
 */
#include "udp/IdUDPServer.h"

#include "LabFixture.h"
#include "ReceivedLog.h"
#include "UdpProbes.h"
#include "udp/IdException.h"

#include <gtest/gtest.h>

#include <string>

using UdpBind = lab::LabFixture;

namespace {

// Activates `server` inside host a and returns the exception's message, or "" when it worked.
std::string ActivationError(lab::Lab& lab, TIdUDPServer& server)
{
    // Only the library's Exception becomes text; an exception of another type passes through to
    // the test.
    try {
        lab.RunIn("a", [&] { server.SetActive(true); });
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

} // namespace

TEST_F(UdpBind, ASecondServerOnTheSamePortFailsAndTheFirstKeepsReceiving)
{
    ReceivedLog log;
    TIdUDPServer first(nullptr), second(nullptr);
    first.SetDefaultPort(kProbePort);
    first.SetOnUDPRead(log.Handler());
    second.SetDefaultPort(kProbePort);
    ASSERT_EQ(ActivationError(TheLab(), first), "");

    // Taken once the first server is active, so its descriptors belong to the baseline and only
    // leftovers of the second server would show.
    const DescriptorSet descriptors = OpenDescriptors();
    // The same activation is tried twice because the helper reduces the exception to its text:
    // this attempt checks the type, the next one the message.
    EXPECT_THROW(TheLab().RunIn("a", [&] { second.SetActive(true); }), EIdCouldNotBindSocket);
    EXPECT_EQ(ActivationError(TheLab(), second), "Could not bind socket. Address and port are already in use.");
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.Bindings().Count(), 0);
    EXPECT_EQ(DescriptorsOpenedSince(descriptors), "") << "a failed activation leaves nothing open";

    TheLab().RunIn("b", [] { SendDatagram(lab::Lab::Address("a"), kProbePort, "still there"); });
    ASSERT_TRUE(log.WaitForCount(1));
    EXPECT_EQ(log.Items().front().bytes, "still there");
}

TEST_F(UdpBind, ThePortIsFreeWhenDeactivationReturnsAndTheServerCanComeBack)
{
    ReceivedLog log;
    TIdUDPServer server(nullptr);
    server.SetDefaultPort(kProbePort);
    server.SetOnUDPRead(log.Handler());
    const DescriptorSet descriptors = OpenDescriptors();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(ActivationError(TheLab(), server), "");
        EXPECT_FALSE(TheLab().RunIn("a", [] { return PortIsFree(kProbePort); }));
        TheLab().RunIn("b", [&] { SendDatagram(lab::Lab::Address("a"), kProbePort, "round"); });
        // The log is kept across rounds, so round 0 waits for one datagram and round 1 for two.
        ASSERT_TRUE(log.WaitForCount(static_cast<size_t>(round) + 1));

        server.SetActive(false);
        EXPECT_TRUE(TheLab().RunIn("a", [] { return PortIsFree(kProbePort); }));
        EXPECT_EQ(DescriptorsOpenedSince(descriptors), "");
    }
}

TEST_F(UdpBind, DestroyingAnActiveServerFreesThePort)
{
    {
        TIdUDPServer owner(nullptr);
        auto* server = new TIdUDPServer(&owner); // freed by its owner, as a form frees its components
        server->SetDefaultPort(kProbePort);
        ASSERT_EQ(ActivationError(TheLab(), *server), "");
    }
    // Leaving the block destroyed the owner and its server without a SetActive(false), so the
    // destructor alone has to release the port.
    EXPECT_TRUE(TheLab().RunIn("a", [] { return PortIsFree(kProbePort); }));
}

TEST_F(UdpBind, OtherSocketErrorsCarryTheSystemsText)
{
    TIdUDPServer server(nullptr);
    server.Bindings().Add()->SetIP("203.0.113.7"); // not an address of host a
    const DescriptorSet descriptors = OpenDescriptors();
    EXPECT_EQ(ActivationError(TheLab(), server), "Cannot assign requested address");
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(DescriptorsOpenedSince(descriptors), "");

    // The binding added above survives the failed activation and can be edited in place; this text
    // fails as an address, before the system's own error could arise.
    server.Bindings().Items(0)->SetIP("not-an-address");
    EXPECT_EQ(ActivationError(TheLab(), server), "'not-an-address' is not an IPv4 address");
}

TEST_F(UdpBind, WhenALaterBindingFailsTheEarlierOnesAreClosedAgain)
{
    TIdUDPServer holder(nullptr);
    holder.SetDefaultPort(kProbePort);
    ASSERT_EQ(ActivationError(TheLab(), holder), "");

    TIdUDPServer server(nullptr);
    // The order matters: the free port comes first and is opened, then the port that `holder`
    // occupies fails, so there is an earlier binding to undo.
    server.Bindings().Add()->SetPort(kProbePort + 1);
    server.Bindings().Add()->SetPort(kProbePort);
    const DescriptorSet descriptors = OpenDescriptors();
    EXPECT_EQ(ActivationError(TheLab(), server), "Could not bind socket. Address and port are already in use.");
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.Bindings().Count(), 2) << "stored bindings stay";
    EXPECT_EQ(server.Bindings().Items(0)->Handle(), nullptr);
    EXPECT_TRUE(TheLab().RunIn("a", [] { return PortIsFree(kProbePort + 1); }));
    EXPECT_EQ(DescriptorsOpenedSince(descriptors), "");
}
