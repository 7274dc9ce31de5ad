#pragma once
// The handler the transports' tests serve with: on Linux (Unix socket) and Windows (named pipe).
#include "channel/LocalChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Answers "<request> answered", or, for "later", nothing until Ready(); counts the calls.
class TestHandler final : public IChannelHandler {
public:
    std::optional<std::string> Answer(const std::string& request, uint64_t& ticket) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(ticket == 0);
        ticket = ++m_tickets;
        if (request == "big")
            return std::string(kChannelAnswerMax + 1, 'x');
        if (request == "large")
            return std::string(kChannelAnswerMax, 'y');
        if (request == "later" && !m_ready)
            return std::nullopt;
        return request + " answered";
    }
    void Ready()
    {
        std::lock_guard lock(m_mutex);
        m_ready = true;
    }
    std::vector<bool> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    bool m_ready = false;
    uint64_t m_tickets = 0;
    std::vector<bool> m_calls; // whether each call was its request's first
};

// A request whose answer is not ready is asked again at each wake, answered once it is, and
// asked for the first time only once: its ticket comes back with each later call.
inline void ExpectALateAnswerAfterAWake(LocalChannelServer& server, TestHandler& handler, const std::string& where)
{
    using namespace std::chrono_literals;
    std::optional<ChannelAnswer> answer;
    std::thread client([&] { answer = AskLocalChannel(where, "later", 10s); });
    while (handler.Calls().empty())
        std::this_thread::sleep_for(10ms);
    server.Wake(); // nothing ready yet: asked again, still waiting
    while (handler.Calls().size() < 2)
        std::this_thread::sleep_for(10ms);
    handler.Ready();
    server.Wake();
    client.join();
    EXPECT_EQ(answer->failure, ChannelFailure::None) << answer->why;
    EXPECT_EQ(answer->answer, "later answered");
    const std::vector<bool> calls = handler.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_TRUE(calls.front());
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_FALSE(calls[i]) << "a request is asked for the first time once";
}

} // namespace cli
