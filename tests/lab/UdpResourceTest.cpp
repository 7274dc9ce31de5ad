// The socket backend and the component keep no descriptor when an allocation fails at any point
// inside them. A program of its own: AllocationFault.cpp replaces operator new.
#include "udp/UdpSocket.h"

#include "AllocationFault.h"
#include "LabFixture.h"
#include "UdpProbes.h"
#include "udp/IdUDPServer.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::FailEachAllocation;
using UdpResources = lab::LabFixture;

TEST_F(UdpResources, OpeningASocketKeepsNoDescriptorWhenAnAllocationFails)
{
    TheLab().RunIn("a", [] {
        const DescriptorSet before = OpenDescriptors();
        const int allocations = FailEachAllocation(
            [] {
                udp::SocketError error;
                const auto socket = udp::OpenUdpSocket(error);
            },
            [&] { ASSERT_EQ(DescriptorsOpenedSince(before), ""); });
        EXPECT_GT(allocations, 0);
    });
}

TEST_F(UdpResources, ABroadcastKeepsNoDescriptorWhenAnAllocationFails)
{
    TheLab().RunIn("a", [] {
        udp::SocketError error;
        const auto socket = udp::OpenUdpSocket(error);
        ASSERT_TRUE(socket) << error.message;
        ASSERT_FALSE(socket->SetBroadcast(true));
        const DescriptorSet before = OpenDescriptors();
        // The carrier rule's netlink socket and its replies are made and dropped inside the send.
        const int allocations = FailEachAllocation(
            [&] {
                size_t sent = 0;
                socket->SendTo("x", 1, udp::kLimitedBroadcast, kProbePort, sent);
            },
            [&] { ASSERT_EQ(DescriptorsOpenedSince(before), ""); });
        EXPECT_GT(allocations, 0);
    });
}

TEST_F(UdpResources, ActivationKeepsNoDescriptorAndNoPortWhenAnAllocationFails)
{
    TheLab().RunIn("a", [] {
        const DescriptorSet before = OpenDescriptors();
        const int allocations = FailEachAllocation(
            [] {
                TIdUDPServer server(nullptr);
                server.SetDefaultPort(kProbePort);
                server.SetActive(true);
            },
            [&] {
                ASSERT_EQ(DescriptorsOpenedSince(before), "");
                ASSERT_TRUE(PortIsFree(kProbePort));
            });
        EXPECT_GT(allocations, 0);
    });
}
