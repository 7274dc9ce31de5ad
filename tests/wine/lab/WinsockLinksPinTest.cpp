// The pin of a send out one adapter (IP_UNICAST_IF), inside lab host a with two links
// (wine-lab --links). Wine refuses the option, so the real Winsock is wrapped: the wrapper takes
// the option as Windows does and logs it, and logs every send, which it passes on. What the log
// shows: each send out one adapter pinned to it first (its index in network order), a send along
// the route unpinned first, and no send while a refused pin leaves the socket held by another
// adapter.
#include "udp/winsock/WinsockApi.h"

#include "udp/LinkSocket.h"
#include "udp/NetInterface.h"
#include "udp/UdpSocket.h"

#include <gtest/gtest.h>

#include <ws2tcpip.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kPort = 4001; // not the probe port: nothing here needs an echo

udp::winsock::WinsockApi g_real;
std::vector<std::string> g_log;
bool g_refusePins = false;
bool g_refused = false; // the last call was a refused pin: WSAGetLastError tells so once

int WSAAPI LoggingSetsockopt(SOCKET s, int level, int name, const char* value, int size)
{
    if (level != IPPROTO_IP || name != IP_UNICAST_IF)
        return g_real.setsockopt(s, level, name, value, size);
    unsigned char bytes[4] = {};
    if (size == sizeof bytes)
        std::memcpy(bytes, value, sizeof bytes);
    const unsigned long index = (static_cast<unsigned long>(bytes[0]) << 24) | (static_cast<unsigned long>(bytes[1]) << 16) |
                                (static_cast<unsigned long>(bytes[2]) << 8) | bytes[3];
    g_log.push_back("pin " + std::to_string(index) + (g_refusePins ? " refused" : ""));
    g_refused = g_refusePins;
    return g_refusePins ? SOCKET_ERROR : 0;
}

int WSAAPI LoggingLastError()
{
    if (g_refused) {
        g_refused = false;
        return WSAEINVAL;
    }
    return g_real.WSAGetLastError();
}

int WSAAPI LoggingSendto(SOCKET s, const char* data, int size, int flags, const sockaddr* to, int toSize)
{
    sockaddr_in in{};
    std::memcpy(&in, to, sizeof in);
    const auto* a = reinterpret_cast<const unsigned char*>(&in.sin_addr);
    g_log.push_back("send " + std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
                    std::to_string(a[3]));
    return g_real.sendto(s, data, size, flags, to, toSize);
}

class WinsockLinksPin : public ::testing::Test {
protected:
    void SetUp() override
    {
        udp::SocketError error;
        ASSERT_TRUE(udp::winsock::LoadWinsockApi("WS2_32.DLL", g_real, error)) << error.message;
        m_api = g_real;
        m_api.setsockopt = LoggingSetsockopt;
        m_api.WSAGetLastError = LoggingLastError;
        m_api.sendto = LoggingSendto;
        udp::winsock::SetProcessWinsockForTesting(&m_api);
        g_log.clear();
        g_refusePins = g_refused = false;
        std::vector<udp::NetInterface> adapters;
        ASSERT_FALSE(udp::ListInterfaces(adapters));
        for (const char* name : {"eth0", "eth1"}) {
            const udp::NetInterface* adapter = udp::FindInterface(adapters, name);
            ASSERT_NE(adapter, nullptr) << name;
            m_index.push_back(adapter->index);
        }
        m_socket = udp::OpenLinkUdpSocket(error);
        ASSERT_NE(m_socket, nullptr) << error.message;
        ASSERT_FALSE(m_socket->Bind("", kPort));
        ASSERT_FALSE(m_socket->SetBroadcast(true));
    }

    void TearDown() override
    {
        m_socket.reset();
        udp::winsock::SetProcessWinsockForTesting(nullptr);
    }

    udp::SocketError Via(size_t link)
    {
        size_t sent = 0;
        return dynamic_cast<udp::ILinkSends&>(*m_socket).SendBroadcastVia("PROBE", 5, kPort, m_index[link], sent);
    }

    std::string Pin(size_t link) const { return "pin " + std::to_string(m_index[link]); }

    udp::winsock::WinsockApi m_api;
    std::vector<uint32_t> m_index; // eth0's, eth1's
    std::unique_ptr<udp::IUdpSocket> m_socket;
};

} // namespace

TEST_F(WinsockLinksPin, EachSendOutOneAdapterIsPinnedToItAndASendAlongTheRouteIsNot)
{
    size_t sent = 0;
    ASSERT_FALSE(Via(1));
    ASSERT_FALSE(Via(1));
    ASSERT_FALSE(Via(0));
    ASSERT_FALSE(m_socket->SendTo("PROBE", 5, udp::kLimitedBroadcast, kPort, sent));
    ASSERT_FALSE(m_socket->SendTo("PROBE", 5, udp::kLimitedBroadcast, kPort, sent));
    const std::vector<std::string> want = {Pin(1),         "send 203.0.113.255", "send 203.0.113.255", Pin(0),
                                           "send 198.51.100.255", "pin 0",     "send 255.255.255.255",
                                           "send 255.255.255.255"};
    EXPECT_EQ(g_log, want);
}

TEST_F(WinsockLinksPin, WithoutThePinTheSendGoesOutUnpinnedButNeverWhileAnotherAdapterHoldsIt)
{
    g_refusePins = true; // as Windows XP and Wine do
    EXPECT_FALSE(Via(1)) << "the subnet-directed broadcast alone";
    g_refusePins = false;
    ASSERT_FALSE(Via(0));
    g_refusePins = true;
    const udp::SocketError held = Via(1);
    EXPECT_EQ(held.code, WSAEINVAL) << held.message;
    const std::vector<std::string> want = {Pin(1) + " refused", "send 203.0.113.255", Pin(0), "send 198.51.100.255",
                                           Pin(1) + " refused"};
    EXPECT_EQ(g_log, want) << "eth1's probe would have left by eth0";
}
