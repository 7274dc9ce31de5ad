#pragma once
// The handler the transports' tests serve with: on Linux (Unix socket) and Windows (named pipe).
#include "channel/LocalChannel.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Answers "<request> answered", or, for "later", nothing until Ready(); counts the calls.
class TestHandler final : public IChannelHandler {
public:
    std::optional<std::string> Answer(const std::string& request, bool first) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(first);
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
    std::vector<bool> m_calls;
};

} // namespace cli
