#include "LinkCheck.h"

#include "CheckStateGuard.h"
#include "rtl/Exception.h"
#include "rtl/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One fake world for a check, recording every call in order as a line of text:
// "name", "send <bytes>", "sleep 100", "pump <n>", "box <text>"; a pass that may end at the echo
// logs "wait 100" and then handles its events as "pump <n>".
class World : public INameSource, public IProbeSender, public IEventPump, public IMessageBox {
public:
    std::vector<std::string> log;
    std::string name = "ALPHA";
    bool nameFails = false;
    bool nameFillsTheBuffer = false;       // writes *size bytes of 'N' and no terminator, and succeeds
    std::function<void()> onSend;          // runs in Broadcast, e.g. to throw
    std::function<void(int)> onPump;       // runs in the n-th ProcessMessages (1-based)
    int pumps = 0;
    std::vector<std::string> nameAtBox;    // LocalName as each message box saw it

    bool GetComputerName(char* buffer, uint32_t* size) override
    {
        log.push_back("name");
        if (nameFillsTheBuffer) {
            std::memset(buffer, 'N', *size);
            return true;
        }
        if (nameFails || name.size() + 1 > *size) {
            *size = static_cast<uint32_t>(name.size() + 1);
            return false;
        }
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        *size = static_cast<uint32_t>(name.size());
        return true;
    }
    void Broadcast(const std::string& text, uint16_t port) override
    {
        log.push_back("send " + text + (port == 4000 ? "" : " wrong port"));
        if (onSend)
            onSend();
    }
    void Sleep(uint32_t ms) override { log.push_back("sleep " + std::to_string(ms)); }
    void ProcessMessages() override
    {
        ++pumps;
        log.push_back("pump " + std::to_string(pumps));
        if (onPump)
            onPump(pumps);
    }
    void ProcessMessagesFor(uint32_t ms, const std::function<bool()>& done) override
    {
        log.push_back("wait " + std::to_string(ms));
        ProcessMessages();
        doneAfterWait.push_back(done());
    }
    void Show(const std::string& text) override
    {
        log.push_back("box " + text);
        nameAtBox.push_back(LocalName);
    }
    std::vector<bool> doneAfterWait;       // what `done` said after each wait

    CheckResult Run(const CheckOptions& options = {}) { return RunLinkCheck(*this, *this, *this, *this, options); }

    // A datagram of `size` bytes handed to the receive handler, as the listener would.
    static void Datagram(size_t size)
    {
        const std::string payload(size, 'x');
        TMemoryStream s;
        s.WriteBuffer(payload.data(), static_cast<int64_t>(size));
        s.SetPosition(0);
        RecogniseEcho(s);
    }
};

std::vector<std::string> TenPasses()
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 10; ++i) {
        lines.push_back("sleep 100");
        lines.push_back("pump " + std::to_string(i));
    }
    return lines;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CheckSequence : public CheckStateTest {
protected:
    void ExpectClean()
    {
        EXPECT_FALSE(EchoHeard);
        EXPECT_TRUE(NameIsAllZero());
    }
    World world;
};

} // namespace

TEST_F(CheckSequence, EchoInTheFirstPassGivesPlugOnlyAfterTheTenth)
{
    world.onPump = [](int n) { if (n == 1) World::Datagram(5); };
    const CheckResult result = world.Run();
    EXPECT_EQ(world.log, Concat(Concat({"name", "send ALPHA"}, TenPasses()), {"box Plug"}));
    EXPECT_EQ(result.verdict, CheckVerdict::Plug);
    EXPECT_EQ(result.error, "");
    ExpectClean();
}

TEST_F(CheckSequence, EchoInTheLastPassStillCounts)
{
    world.onPump = [](int n) { if (n == 10) World::Datagram(5); };
    world.Run();
    EXPECT_EQ(world.log.back(), "box Plug");
    ExpectClean();
}

TEST_F(CheckSequence, NoEchoEndsSilentlyAfterTenPasses)
{
    world.onPump = [](int) { World::Datagram(4); };
    EXPECT_EQ(world.Run().verdict, CheckVerdict::NoEcho);
    EXPECT_EQ(world.log, Concat({"name", "send ALPHA"}, TenPasses()));
    ExpectClean();
}

TEST_F(CheckSequence, FailingBroadcastShowsTheErrorAtOnceWithoutWaiting)
{
    world.onSend = [] { throw Exception("Network is unreachable"); };
    const CheckResult result = world.Run();
    EXPECT_EQ(result.verdict, CheckVerdict::Failed);
    EXPECT_EQ(result.error, "Network is unreachable") << "the box leaves the reason out; the result keeps it";
    EXPECT_EQ(world.log, (std::vector<std::string>{"name", "send ALPHA", "box Socket Error or UnPlug"}));
    // The name is still held while the box is open, and wiped afterwards.
    EXPECT_EQ(world.nameAtBox, std::vector<std::string>{"ALPHA"});
    ExpectClean();
}

TEST_F(CheckSequence, AnExceptionWhileWaitingIsReportedLikeASendFailure)
{
    world.onPump = [](int n) {
        if (n == 1)
            World::Datagram(5); // an echo heard before the failure gives no Plug
        if (n == 3)
            throw Exception("socket closed");
    };
    const CheckResult result = world.Run();
    EXPECT_EQ(result.verdict, CheckVerdict::Failed);
    EXPECT_EQ(result.error, "socket closed");
    EXPECT_EQ(world.log.back(), "box Socket Error or UnPlug");
    EXPECT_EQ(world.pumps, 3);
    ExpectClean();
}

TEST_F(CheckSequence, OtherExceptionsPassOutAfterTheCleanup)
{
    world.onPump = [](int n) {
        if (n == 1)
            World::Datagram(5);
        if (n == 2)
            throw std::runtime_error("not ours");
    };
    EXPECT_THROW(world.Run(), std::runtime_error);
    EXPECT_EQ(world.log.back(), "pump 2"); // no box of any kind
    ExpectClean();
}

TEST_F(CheckSequence, FailedNameQuerySendsAnEmptyDatagramAndEndsSilently)
{
    world.nameFails = true;
    world.onPump = [](int) { World::Datagram(0); }; // its own empty echo
    world.Run();
    EXPECT_EQ(world.log, Concat({"name", "send "}, TenPasses()));
    ExpectClean();
}

TEST_F(CheckSequence, ANameThatDoesNotFitIsTreatedAsAFailedQuery)
{
    world.name = std::string(1500, 'L');
    world.Run();
    EXPECT_EQ(world.log.at(1), "send ");
    ExpectClean();
}

TEST_F(CheckSequence, TheProbeIsTheNameAsFarAsTheBufferHoldsIt)
{
    struct Case {
        const char* what;
        std::string name;
        bool fillsTheBuffer;
        std::string sent; // the probe's bytes
    };
    const std::vector<Case> cases{
        {"a name that fills the buffer with its terminator", std::string(1023, 'L'), false, std::string(1023, 'L')},
        {"a name one byte too long: a failed query", std::string(1024, 'L'), false, ""},
        {"a source that fills all 1024 bytes with no terminator", "", true, std::string(1023, 'N')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.name = c.name;
        w.nameFillsTheBuffer = c.fillsTheBuffer;
        const size_t echo = c.sent.size();
        w.onPump = [echo](int n) { if (n == 1) World::Datagram(echo); };
        w.Run();
        ASSERT_GE(w.log.size(), 2u);
        EXPECT_EQ(w.log[1], "send " + c.sent);
        EXPECT_EQ(w.log.back(), c.sent.empty() ? "pump 10" : "box Plug") << "an echo of the probe's length";
        ExpectClean();
    }
}

TEST_F(CheckSequence, EchoHeardBeforeTheCheckIsNotClearedAtItsStart)
{
    // Only the end of a check clears the flag; a flag left set (by a nested check's echo that came
    // in before its own clean-up, say) is seen by the check that is running.
    EchoHeard = true;
    world.Run();
    EXPECT_EQ(world.log.back(), "box Plug");
    ExpectClean();
}

TEST_F(CheckSequence, SecondPressDuringTheWaitRunsANestedCheckAndTheOuterEndsSilent)
{
    World inner;
    inner.name = "ALPHA";
    inner.onPump = [](int n) { if (n == 1) World::Datagram(5); };
    world.onPump = [&](int n) {
        if (n == 1)
            World::Datagram(5); // the outer check's own echo arrives first...
        if (n == 2)
            inner.Run();        // ...then the button is pressed again
    };
    world.Run();

    EXPECT_EQ(inner.log, Concat(Concat({"name", "send ALPHA"}, TenPasses()), {"box Plug"}));
    EXPECT_EQ(world.pumps, 10);
    EXPECT_EQ(world.log.back(), "pump 10"); // the outer check shows nothing
    ExpectClean();
}

TEST_F(CheckSequence, ReturnOnEchoEndsTheWaitInThePassThatHeardIt)
{
    world.onPump = [](int n) {
        World::Datagram(4); // not the echo: the wait goes on
        if (n == 3)
            World::Datagram(5);
    };
    const CheckResult result = world.Run(CheckOptions{true});
    EXPECT_EQ(world.log, (std::vector<std::string>{"name", "send ALPHA", "wait 100", "pump 1", "wait 100", "pump 2",
                                                   "wait 100", "pump 3", "box Plug"}));
    EXPECT_EQ(world.doneAfterWait, (std::vector<bool>{false, false, true})) << "the wait is told when the echo came";
    EXPECT_EQ(result.verdict, CheckVerdict::Plug);
    ExpectClean();
}

TEST_F(CheckSequence, ReturnOnEchoWithoutAnEchoStillWaitsTenPassesAndNoLonger)
{
    const CheckResult result = world.Run(CheckOptions{true});
    std::vector<std::string> waits;
    for (int i = 1; i <= 10; ++i) {
        waits.push_back("wait 100");
        waits.push_back("pump " + std::to_string(i));
    }
    EXPECT_EQ(world.log, Concat({"name", "send ALPHA"}, waits));
    EXPECT_EQ(result.verdict, CheckVerdict::NoEcho);
    ExpectClean();
}

TEST_F(CheckSequence, ReturnOnEchoReportsAFailedSendAtOnceAsWell)
{
    world.onSend = [] { throw Exception("No route to host"); };
    const CheckResult result = world.Run(CheckOptions{true});
    EXPECT_EQ(world.log, (std::vector<std::string>{"name", "send ALPHA", "box Socket Error or UnPlug"}));
    EXPECT_EQ(result.verdict, CheckVerdict::Failed);
    EXPECT_EQ(result.error, "No route to host");
    ExpectClean();
}

TEST(EventPump, AWaitThatMayEndEarlyIsByDefaultOneWholePassOfTheWindowsCheck)
{
    struct Pump : IEventPump {
        std::vector<std::string> log;
        void Sleep(uint32_t ms) override { log.push_back("sleep " + std::to_string(ms)); }
        void ProcessMessages() override { log.push_back("pump"); }
    } pump;
    pump.ProcessMessagesFor(100, [] { return true; });
    EXPECT_EQ(pump.log, (std::vector<std::string>{"sleep 100", "pump"}));
}
