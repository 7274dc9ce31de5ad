#pragma once
// The watch's answers on its channel. The main thread publishes each check's report and census
// here; the channel's thread answers from the last of them, under a lock and nothing else. A
// client that asks for a check now waits for the next one to start after it asked; the main
// thread runs it (WantsCheck) when the watch's schedule leaves it room.
#include "channel/LocalChannel.h"
#include "channel/WatchAnswer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace cli {

class WatchAnswers final : public IChannelHandler {
public:
    using Clock = std::chrono::steady_clock;

    // `wakeMain`: nudges the main thread's wait (any thread may call it) when a check is asked for.
    WatchAnswers(double intervalSeconds, std::function<void()> wakeMain)
        : m_intervalSeconds(intervalSeconds), m_wakeMain(std::move(wakeMain))
    {
    }

    // Main thread: a check starts; it ended, with its report (`routeLink`: the interface of a
    // check along the route) and each link's census.
    void Started();
    // The report is kept as it is and written out only for a client that asks: a check's heard
    // datagrams as hex would be a large string a check that nobody reads.
    void Published(CheckReport report, const std::string& routeLink, std::vector<WatchedLink> census,
                   double windowSeconds, Clock::time_point ended);
    // Whether a client waits for a check that has not started.
    bool WantsCheck() const;

    // The channel's thread.
    std::optional<std::string> Answer(const std::string& request, uint64_t& ticket) override;

private:
    // The last check: its report and its census's lines, as it ended.
    struct Snapshot {
        CheckReport report;
        std::string routeLink;
        std::string census;
        Clock::time_point ended;
    };

    const double m_intervalSeconds;
    const std::function<void()> m_wakeMain;
    mutable std::mutex m_mutex;
    std::shared_ptr<const Snapshot> m_last; // none before the first check ends
    uint64_t m_started = 0;   // checks started
    uint64_t m_published = 0; // the check whose report m_last holds
    uint64_t m_wanted = 0;    // the last check that a client asking for one now waits for
};

} // namespace cli
