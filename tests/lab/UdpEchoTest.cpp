#include "udp/IdUDPServer.h"

#include "LabFixture.h"
#include "ReceivedLog.h"
#include "UdpProbes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using UdpEcho = lab::LabFixture;

namespace {

// The parameter is the text's length: the empty probe of a failed name query, a short name, and
// the longest name the program can hold.
class UdpEchoTexts : public lab::LabFixture, public ::testing::WithParamInterface<size_t> {};

} // namespace

// The link check counts on this: the broadcast comes back to the sender's own socket, while the
// other host on the segment hears it as well, each time from source port 4000.
TEST_P(UdpEchoTexts, BroadcastComesBackToTheSenderAndReachesTheOtherHost)
{
    const std::string text(GetParam(), 'n');
    ReceivedLog heardByA, heardByB;
    TIdUDPServer a(nullptr), b(nullptr);
    for (auto [server, log] : {std::pair{&a, &heardByA}, std::pair{&b, &heardByB}}) {
        server->SetDefaultPort(kProbePort);
        server->SetOnUDPRead(log->Handler());
    }
    TheLab().RunIn("a", [&] { a.SetActive(true); });
    TheLab().RunIn("b", [&] { b.SetActive(true); });

    TheLab().RunIn("a", [&] { a.Broadcast(text, kProbePort); });

    ASSERT_TRUE(heardByA.WaitForCount(1)) << "no echo on the sender";
    ASSERT_TRUE(heardByB.WaitForCount(1)) << "the other host heard nothing";
    for (auto [server, log] : {std::pair{&a, &heardByA}, std::pair{&b, &heardByB}}) {
        const ReceivedDatagram got = log->Items().front();
        EXPECT_EQ(got.bytes, text);
        EXPECT_EQ(got.positionAtEntry, 0);
        EXPECT_EQ(got.peerIp, lab::Lab::Address("a"));
        EXPECT_EQ(got.peerPort, kProbePort);
        EXPECT_EQ(got.sender, server);
        EXPECT_EQ(got.thread, std::this_thread::get_id()) << "OnUDPRead runs on the main thread";
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, UdpEchoTexts, ::testing::Values(size_t{5}, size_t{0}, size_t{1023}));

TEST_F(UdpEcho, EmptyBindingsBindAllLocalAddressesOnTheDefaultPortWhileActive)
{
    ReceivedLog log;
    TIdUDPServer a(nullptr);
    a.SetDefaultPort(kProbePort);
    a.SetOnUDPRead(log.Handler());
    TheLab().RunIn("a", [&] { a.SetActive(true); });
    ASSERT_EQ(a.Bindings().Count(), 1);
    EXPECT_EQ(a.Bindings().Items(0)->IP(), "");
    EXPECT_EQ(a.Bindings().Items(0)->Port(), kProbePort);

    TheLab().RunIn("a", [&] { SendDatagram("127.0.0.1", kProbePort, "loopback"); });
    TheLab().RunIn("b", [&] { SendDatagram(lab::Lab::Address("a"), kProbePort, "link"); });
    ASSERT_TRUE(log.WaitForCount(2));
    EXPECT_EQ(log.Items()[0].peerIp, "127.0.0.1");
    EXPECT_EQ(log.Items()[1].peerIp, lab::Lab::Address("b"));

    a.SetActive(false);
    EXPECT_EQ(a.Bindings().Count(), 0) << "the binding that activation added goes with it";
}
