// The console pump's queue between the endpoint's listener thread and the main thread: a thread of
// the test calls Arrived() as the listener would, and the test's main thread runs the pump.
#include "ConsolePump.h"

#include "Watchdog.h"
#include "rtl/Stream.h"
#include "rtl/Synchronize.h"
#include "udp/IdSocketHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cli::ArrivedDatagram;
using cli::ConsolePump;
using Clock = std::chrono::steady_clock;

// What the handler saw of each datagram, and on which thread it ran.
struct Handled {
    std::string bytes;
    std::string address;
    uint16_t port = 0;
    uint32_t interfaceIndex = 0;
    Clock::time_point arrived;
    Clock::time_point handled;
    bool onMainThread = false;
};

// Calls Arrived() for datagrams "0", "1", ... from sender port 1000 + i on interface i % 7 + 1,
// then calls WakeSynchronizeWaiters(), as a listener that ends does.
class Listener {
public:
    Listener(ConsolePump& pump, size_t count)
        : m_thread([&pump, count, this] {
              TIdSocketHandle binding;
              for (size_t i = 0; i < count; ++i) {
                  TMemoryStream data;
                  const std::string bytes = std::to_string(i);
                  data.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
                  binding.SetPeer("198.51.100." + std::to_string(i % 250 + 1), static_cast<uint16_t>(1000 + i),
                                  static_cast<uint32_t>(i % 7 + 1));
                  pump.Arrived(data, binding);
                  if (i == 0)
                      m_firstQueued = Clock::now();
              }
              m_done = true;
              WakeSynchronizeWaiters();
          })
    {
    }
    ~Listener() { Join(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Done() const { return m_done; }
    Clock::time_point FirstQueued() const { return m_firstQueued; } // after Join()

private:
    std::atomic<bool> m_done{false};
    Clock::time_point m_firstQueued;
    std::thread m_thread;
};

void ExpectAllInOrder(const std::vector<Handled>& handled, size_t count)
{
    ASSERT_EQ(handled.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(handled[i].bytes, std::to_string(i));
        EXPECT_EQ(handled[i].address, "198.51.100." + std::to_string(i % 250 + 1));
        EXPECT_EQ(handled[i].port, 1000 + i);
        EXPECT_EQ(handled[i].interfaceIndex, i % 7 + 1);
        EXPECT_TRUE(handled[i].onMainThread);
        if (i > 0) {
            EXPECT_LE(handled[i - 1].arrived, handled[i].arrived);
        }
    }
}

ConsolePump::Handler Recorder(std::vector<Handled>& handled)
{
    return [&handled](ArrivedDatagram& d) {
        handled.push_back({d.heard.bytes, d.heard.address, d.heard.port, d.interfaceIndex, d.arrived, Clock::now(),
                           IsMainThread()});
    };
}

enum class Mode { Prompt, Idle };

class ConsolePumpBurst : public testing::TestWithParam<Mode> {};

} // namespace

// More than the queue holds, as fast as a thread can queue them: the listener is made to hand the
// queue over some of the time, and still every datagram reaches the handler once, in order.
TEST_P(ConsolePumpBurst, EveryDatagramIsHandledOnceAndInOrder)
{
    lab::Watchdog watchdog(60s, "a burst through the console pump");
    const size_t count = 3 * ConsolePump::kMostQueued + 17;
    std::vector<Handled> handled;
    ConsolePump pump(Recorder(handled));
    Listener listener(pump, count);
    const auto stop = [&] { return listener.Done(); };
    const Clock::time_point deadline = Clock::now() + 50s;
    if (GetParam() == Mode::Prompt)
        pump.RunUntil(deadline, stop);
    else
        pump.IdleUntil(deadline, stop);
    listener.Join();
    pump.ProcessMessages(); // what was queued after the stop was seen
    ExpectAllInOrder(handled, count);
}

INSTANTIATE_TEST_SUITE_P(Modes, ConsolePumpBurst, testing::Values(Mode::Prompt, Mode::Idle),
                         [](const testing::TestParamInfo<Mode>& mode) {
                             return mode.param == Mode::Prompt ? "Prompt" : "Idle";
                         });

TEST(ConsolePump, WhileRunningADatagramIsHandledAsItComes)
{
    lab::Watchdog watchdog(60s, "a prompt datagram");
    std::vector<Handled> handled;
    ConsolePump pump(Recorder(handled));
    Listener listener(pump, 1);
    const Clock::time_point deadline = Clock::now() + 50s;
    pump.RunUntil(deadline, [&] { return !handled.empty(); });
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_LT(handled[0].handled, deadline); // the handler ended the wait, not the deadline
}

// Idle, one datagram waits for the deadline, and it keeps the time it came, not the time it was handled.
TEST(ConsolePump, WhileIdleADatagramWaitsForTheDeadlineWithTheTimeItCame)
{
    lab::Watchdog watchdog(60s, "an idle datagram");
    std::vector<Handled> handled;
    ConsolePump pump(Recorder(handled));
    const Clock::time_point deadline = Clock::now() + 300ms;
    Listener listener(pump, 1);
    pump.IdleUntil(deadline, [] { return false; });
    listener.Join();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_GE(handled[0].handled, deadline);
    EXPECT_LE(handled[0].arrived, listener.FirstQueued());
}

// Idle, the main thread is still woken once kIdleWakeAt datagrams wait, before the deadline.
TEST(ConsolePump, WhileIdleManyWaitingDatagramsAreHandledBeforeTheDeadline)
{
    lab::Watchdog watchdog(60s, "many idle datagrams");
    std::vector<Handled> handled;
    ConsolePump pump(Recorder(handled));
    Listener listener(pump, ConsolePump::kIdleWakeAt);
    const Clock::time_point deadline = Clock::now() + 50s;
    pump.IdleUntil(deadline, [&] { return handled.size() >= ConsolePump::kIdleWakeAt; });
    listener.Join();
    ExpectAllInOrder(handled, ConsolePump::kIdleWakeAt);
    EXPECT_LT(handled.back().handled, deadline);
}

// Idle, a few large datagrams wake the main thread too: their bytes, not their number, bound the
// queue (kIdleWakeBytes), so a peer's large datagrams do not pile up between checks.
TEST(ConsolePump, WhileIdleLargeDatagramsAreHandledBeforeTheDeadline)
{
    lab::Watchdog watchdog(60s, "large idle datagrams");
    std::vector<Handled> handled;
    ConsolePump pump(Recorder(handled));
    const size_t size = 60000, count = ConsolePump::kIdleWakeBytes / size + 1; // far fewer than kIdleWakeAt
    std::thread listener([&] {
        TIdSocketHandle binding;
        binding.SetPeer("198.51.100.2", 4000, 1);
        for (size_t i = 0; i < count; ++i) {
            TMemoryStream data;
            const std::string bytes(size, static_cast<char>('a' + i));
            data.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            pump.Arrived(data, binding);
        }
    });
    const Clock::time_point deadline = Clock::now() + 50s;
    pump.IdleUntil(deadline, [&] { return handled.size() >= count; });
    listener.join();
    ASSERT_EQ(handled.size(), count);
    EXPECT_EQ(handled.back().bytes, std::string(size, static_cast<char>('a' + count - 1)));
    EXPECT_LT(handled.back().handled, deadline);
}

// A stop (an interrupt, a failed write) still ends an idle wait at once, and takes what has come.
TEST(ConsolePump, AWakeUpThatStopsEndsAnIdleWait)
{
    lab::Watchdog watchdog(60s, "a stopped idle wait");
    std::vector<Handled> handled;
    ConsolePump pump(Recorder(handled));
    Listener listener(pump, 3);
    pump.IdleUntil(Clock::now() + 50s, [&] { return listener.Done(); });
    listener.Join();
    pump.ProcessMessages();
    ExpectAllInOrder(handled, 3);
}

// The endpoint closing while its listener waits on a full queue: the main thread waits for the
// listener as deactivation does (running hand-overs), which takes the queue, so neither waits for
// the other for ever and nothing queued is lost.
TEST(ConsolePump, AFullQueueIsTakenWhileTheMainThreadWaitsForTheListener)
{
    lab::Watchdog watchdog(60s, "a full queue at shutdown");
    const size_t count = ConsolePump::kMostQueued + 5;
    std::vector<Handled> handled;
    ConsolePump pump(Recorder(handled));
    Listener listener(pump, count);
    WaitWhileSynchronizing([&] { return listener.Done(); });
    listener.Join();
    EXPECT_GE(handled.size(), ConsolePump::kMostQueued); // handed over before the listener could end
    pump.ProcessMessages();
    ExpectAllInOrder(handled, count);
}
