#include "udp/IdUDPServer.h"

#include "LabFixture.h"
#include "ReceivedLog.h"
#include "UdpProbes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

using UdpIdle = lab::LabFixture;

namespace {

std::set<std::string> Tasks()
{
    std::set<std::string> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        tasks.insert(entry.path().filename().string());
    return tasks;
}

// A field of /proc/self/task/TID/status, e.g. "voluntary_ctxt_switches".
long long TaskStatus(const std::string& tid, const std::string& field)
{
    std::ifstream in("/proc/self/task/" + tid + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return -1;
}

char TaskState(const std::string& tid)
{
    std::ifstream in("/proc/self/task/" + tid + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

long long Switches(const std::string& tid)
{
    return TaskStatus(tid, "voluntary_ctxt_switches") + TaskStatus(tid, "nonvoluntary_ctxt_switches");
}

} // namespace

// An idle program must not wake up: the listener sleeps in the kernel until a datagram or the
// stop signal comes. Its context switches are counted over one idle second, then a datagram
// shows that the counter does move when the listener wakes (so the right thread was watched).
TEST_F(UdpIdle, AnIdleListenerMakesNoWakeUps)
{
    ReceivedLog log;
    TIdUDPServer server(nullptr);
    server.SetDefaultPort(kProbePort);
    server.SetOnUDPRead(log.Handler());
    // A sanitizer runtime starts a helper thread with the process's first new thread: let that
    // happen now, so that the only thread activation adds is the listener.
    std::thread([] {}).join();
    const std::set<std::string> before = Tasks();
    TheLab().RunIn("a", [&] { server.SetActive(true); });
    std::set<std::string> started;
    for (const std::string& t : Tasks())
        if (!before.count(t))
            started.insert(t);
    ASSERT_EQ(started.size(), 1u) << "activation starts exactly one thread";
    const std::string listener = *started.begin();

    // Wait (bounded) until the listener has gone to sleep in its wait.
    for (int i = 0; i < 500 && TaskState(listener) != 'S'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(TaskState(listener), 'S');

    const long long asleep = Switches(listener);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long afterIdleSecond = Switches(listener);
    EXPECT_EQ(afterIdleSecond, asleep) << "the idle listener woke up " << afterIdleSecond - asleep << " times";
    RecordProperty("idle_second_context_switches", std::to_string(afterIdleSecond - asleep));

    TheLab().RunIn("b", [] { SendDatagram(lab::Lab::Address("a"), kProbePort, "wake"); });
    ASSERT_TRUE(log.WaitForCount(1));
    EXPECT_GT(Switches(listener), afterIdleSecond) << "a datagram wakes the listener we watched";
}
