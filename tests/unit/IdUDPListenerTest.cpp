// The UDP component's listeners over a scripted socket backend: what they do when the socket
// fails them, and when a handler stops or destroys the server that runs it.
#include "ScriptedUdpSocket.h"
#include "Watchdog.h"
#include "rtl/Stream.h"
#include "rtl/Synchronize.h"
#include "udp/IdException.h"
#include "udp/IdUDPServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The datagrams a handler got, in order.
class Received {
public:
    void Add(TStream* data)
    {
        std::string bytes(static_cast<size_t>(data->Size()), '\0');
        data->ReadBuffer(bytes.data(), data->Size());
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(bytes));
    }
    std::vector<std::string> Items() const
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_items;
};

// A server on one scripted socket. Handlers run on the listener thread, so nothing has to pump.
struct ThreadedServer {
    std::shared_ptr<scripted::Script> script = std::make_shared<scripted::Script>();
    TIdUDPServer server{nullptr};
    Received received;

    ThreadedServer()
    {
        scripted::QueueScript(script);
        server.SetDefaultPort(4000);
        server.SetThreadedEvent(true);
        server.SetOnUDPRead([this](TObject*, TStream* data, TIdSocketHandle*) { received.Add(data); });
    }
};

} // namespace

TEST(IdUDPListener, EachDatagramReachesTheHandlerWithTheInterfaceItArrivedOn)
{
    ThreadedServer s;
    std::mutex mutex;
    std::vector<uint32_t> interfaces;
    s.server.SetOnUDPRead([&](TObject*, TStream* data, TIdSocketHandle* binding) {
        std::lock_guard lock(mutex);
        interfaces.push_back(binding->InterfaceIndex());
        s.received.Add(data);
    });
    s.script->Arrive("first", 3);
    s.script->Arrive("second", 7);
    s.script->Arrive("unknown", 0);
    s.server.SetActive(true);
    ASSERT_TRUE(s.script->WaitUntil([&] { return s.received.Items().size() == 3; }));
    s.server.SetActive(false);
    std::lock_guard lock(mutex);
    EXPECT_EQ(interfaces, (std::vector<uint32_t>{3, 7, 0}));
}

// Sends out one interface need sockets opened for them: the window never opens one.
TEST(IdUDPServer, SendsOutOneInterfaceNeedThemEnabledBeforeActivation)
{
    ThreadedServer s;
    s.server.SetActive(true);
    EXPECT_NO_THROW(s.server.Broadcast("ALPHA", 4000));
    EXPECT_THROW(s.server.BroadcastVia("ALPHA", 4000, 2), EIdException) << "activated without them";
    EXPECT_THROW(s.server.EnableBroadcastVia(), EIdException) << "not while active";
    s.server.SetActive(false);

    scripted::QueueScript(std::make_shared<scripted::Script>());
    s.server.EnableBroadcastVia();
    s.server.SetActive(true);
    EXPECT_NO_THROW(s.server.BroadcastVia("ALPHA", 4000, 2));
    EXPECT_NO_THROW(s.server.Broadcast("ALPHA", 4000));
}

TEST(IdUDPListener, FailedWaitsDoNotEndItWhileTheServerIsActive)
{
    ThreadedServer s;
    s.script->FailWaits(3);
    s.script->Arrive("after the failures");
    s.server.SetActive(true);
    ASSERT_TRUE(s.script->WaitUntil([&] { return !s.received.Items().empty(); }))
        << "the listener stopped listening after " << s.script->FailedWaits() << " failed waits";
    EXPECT_EQ(s.received.Items(), std::vector<std::string>{"after the failures"});
    EXPECT_EQ(s.script->FailedWaits(), 3);
    EXPECT_TRUE(s.server.Active());
}

TEST(IdUDPListener, WaitsThatKeepFailingAreRetriedWithPausesNotInABusyLoop)
{
    ThreadedServer s;
    s.script->FailWaits(scripted::Script::kForever);
    s.server.SetActive(true);
    ASSERT_TRUE(s.script->WaitUntil([&] { return s.script->FailedWaits() >= 2; }));
    // A spinning listener fails its waits by the hundred thousand in half a second; one that
    // pauses, doubling from 10 ms, about six times.
    const int before = s.script->FailedWaits();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(s.script->FailedWaits() - before, 50);

    // The datagram that comes once the waits work again is delivered.
    s.script->FailWaits(0);
    s.script->Arrive("recovered");
    ASSERT_TRUE(s.script->WaitUntil([&] { return !s.received.Items().empty(); }));
    EXPECT_EQ(s.received.Items(), std::vector<std::string>{"recovered"});
}

TEST(IdUDPListener, DeactivationEndsAListenerThatIsPausingAfterFailedWaits)
{
    ThreadedServer s;
    s.script->FailWaits(scripted::Script::kForever);
    s.server.SetActive(true);
    // By the sixth failure the pauses are at their longest.
    ASSERT_TRUE(s.script->WaitUntil([&] { return s.script->FailedWaits() >= 6; }));
    {
        lab::Watchdog watchdog(30s, "deactivating a server whose listener pauses after failed waits");
        s.server.SetActive(false);
    }
    EXPECT_FALSE(s.server.Active());
    EXPECT_TRUE(s.script->Closed());
}

namespace {

// What a handler does with the server that runs it, on the listener thread or on the main thread.
enum class Delivery { MainThread, ListenerThread };

class ServerInItsOwnHandler : public ::testing::TestWithParam<Delivery> {
protected:
    ServerInItsOwnHandler()
    {
        SetWakeMainThread([this] { m_wakes.fetch_add(1); });
        scripted::QueueScript(script);
        server = new TIdUDPServer(nullptr);
        server->SetDefaultPort(4000);
        server->SetThreadedEvent(GetParam() == Delivery::ListenerThread);
    }
    ~ServerInItsOwnHandler() override
    {
        delete server;
        SetWakeMainThread({});
    }

    // Lets `script` deliver one datagram and waits until `done()`, running hand-overs meanwhile
    // when they come to the main thread.
    bool DeliverOneAndWaitUntil(const std::function<bool()>& done)
    {
        script->Arrive("x");
        return script->WaitUntil([&] {
            if (GetParam() == Delivery::MainThread)
                CheckSynchronize();
            return done();
        });
    }

    std::shared_ptr<scripted::Script> script = std::make_shared<scripted::Script>();
    TIdUDPServer* server = nullptr;

private:
    std::atomic<int> m_wakes{0};
};

std::string DeliveryName(const ::testing::TestParamInfo<Delivery>& info)
{
    return info.param == Delivery::MainThread ? "MainThread" : "ListenerThread";
}

} // namespace

TEST_P(ServerInItsOwnHandler, DeactivatingItRaisesThereAndTheServerGoesOn)
{
    std::atomic<bool> handled{false};
    std::string message;
    server->SetOnUDPRead([&](TObject* sender, TStream*, TIdSocketHandle*) {
        try {
            static_cast<TIdUDPServer*>(sender)->SetActive(false);
        } catch (const EIdException& e) {
            message = e.Message();
        }
        handled = true;
    });
    server->SetActive(true);
    lab::Watchdog watchdog(30s, "deactivating a server from inside its own handler");
    ASSERT_TRUE(DeliverOneAndWaitUntil([&] { return handled.load(); }));
    EXPECT_NE(message.find("from inside its own OnUDPRead handler"), std::string::npos) << message;
    EXPECT_TRUE(server->Active());
    EXPECT_FALSE(script->Closed());
}

TEST_P(ServerInItsOwnHandler, DestroyingItNeitherHangsNorEndsTheProcessAndFreesTheSocket)
{
    std::atomic<bool> destroyed{false};
    server->SetOnUDPRead([&](TObject* sender, TStream*, TIdSocketHandle*) {
        delete static_cast<TIdUDPServer*>(sender);
        destroyed = true;
    });
    server->SetActive(true);
    lab::Watchdog watchdog(30s, "destroying a server from inside its own handler");
    ASSERT_TRUE(DeliverOneAndWaitUntil([&] { return destroyed.load(); }));
    server = nullptr;
    // The listener that ran the handler closes the socket once the handler has returned.
    EXPECT_TRUE(script->WaitUntil([&] { return script->Closed(); }));
}

INSTANTIATE_TEST_SUITE_P(Delivery, ServerInItsOwnHandler, ::testing::Values(Delivery::MainThread, Delivery::ListenerThread),
                         DeliveryName);
