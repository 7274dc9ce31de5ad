#include "udp/IdUDPServer.h"

#include "LabFixture.h"
#include "ReceivedLog.h"
#include "UdpProbes.h"
#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A server on port 4000 in host a; datagrams come from host b.
class UdpReceive : public lab::LabFixture {
protected:
    void SetUp() override
    {
        lab::LabFixture::SetUp();
        m_server.SetDefaultPort(kProbePort);
        m_server.SetOnUDPRead(m_log.Handler());
    }
    void Activate() { TheLab().RunIn("a", [&] { m_server.SetActive(true); }); }
    void SendFromB(const std::string& bytes)
    {
        TheLab().RunIn("b", [&] { SendDatagram(lab::Lab::Address("a"), kProbePort, bytes); });
    }

    ReceivedLog m_log; // outlives the server: deactivation may still run a pending hand-over
    TIdUDPServer m_server{nullptr};
};

class UdpReceiveSizes : public UdpReceive, public ::testing::WithParamInterface<int> {};

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('A' + i % 23);
    return bytes;
}

} // namespace

TEST_P(UdpReceiveSizes, DatagramsUpToTheBufferArriveWholeAndLongerOnesAreDropped)
{
    const int bufferSize = GetParam();
    if (bufferSize != TIdUDPServer::kDefaultBufferSize)
        m_server.SetBufferSize(bufferSize);
    Activate();
    const size_t full = static_cast<size_t>(bufferSize);
    for (size_t size : {size_t{0}, size_t{5}, full, full + 1, size_t{7}})
        SendFromB(Pattern(size));

    ASSERT_TRUE(m_log.WaitForCount(4)); // the last datagram shows the listener went on after the drop
    EXPECT_EQ(m_log.Sizes(), (std::vector<size_t>{0, 5, full, 7}));
    for (const ReceivedDatagram& d : m_log.Items())
        EXPECT_EQ(d.bytes, Pattern(d.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, UdpReceiveSizes, ::testing::Values(TIdUDPServer::kDefaultBufferSize, 512));

TEST_F(UdpReceive, ThreadedEventRunsTheHandlerOnTheListenerThread)
{
    m_server.SetThreadedEvent(true);
    Activate();
    SendFromB("threaded");
    ASSERT_TRUE(m_log.WaitForCount(1));
    EXPECT_NE(m_log.Items().front().thread, std::this_thread::get_id());
}

TEST_F(UdpReceive, AHandlerThatRaisesDoesNotStopTheListener)
{
    int calls = 0;
    m_server.SetOnUDPRead([&, record = m_log.Handler()](TObject* s, TStream* d, TIdSocketHandle* b) {
        record(s, d, b);
        if (++calls == 1)
            throw Exception("handler failure");
    });
    Activate();
    SendFromB("first");
    SendFromB("second");
    ASSERT_TRUE(m_log.WaitForCount(2));
    EXPECT_EQ(m_log.Items()[1].bytes, "second");
}

TEST_F(UdpReceive, TheHandlerMayNotSwitchItsOwnServer)
{
    std::string refusal;
    m_server.SetOnUDPRead([&, record = m_log.Handler()](TObject* s, TStream* d, TIdSocketHandle* b) {
        try {
            m_server.SetActive(false);
        } catch (const Exception& e) {
            refusal = e.Message();
        }
        record(s, d, b);
    });
    Activate();
    SendFromB("x");
    ASSERT_TRUE(m_log.WaitForCount(1));
    EXPECT_EQ(refusal, "The UDP server cannot be deactivated from inside its own OnUDPRead handler");
    EXPECT_TRUE(m_server.Active());
}

TEST_F(UdpReceive, DatagramsWaitingBehindTheFirstAreHandledInTheSameHandOver)
{
    // A burst that is in the socket before the main thread runs any hand-over is handled whole,
    // in order, by the first one: a check's single processing of pending events sees all of it.
    Activate();
    std::vector<size_t> sent;
    for (size_t size = 1; size <= 40; ++size) {
        SendFromB(Pattern(size));
        sent.push_back(size);
    }
    ASSERT_TRUE(m_log.WaitForCount(1));
    EXPECT_EQ(m_log.Sizes(), sent);
}
