#include "channel/WatchAnswers.h"

#include "channel/ReportCodec.h"

#include <algorithm>

namespace cli {

void WatchAnswers::Started()
{
    std::lock_guard lock(m_mutex);
    ++m_started;
}

void WatchAnswers::Published(CheckReport report, const std::string& routeLink, std::vector<WatchedLink> census,
                             double windowSeconds, Clock::time_point ended)
{
    auto snapshot = std::make_shared<const Snapshot>(
        Snapshot{std::move(report), routeLink, EncodeCensusLines(census, windowSeconds), ended});
    std::lock_guard lock(m_mutex);
    m_last = std::move(snapshot);
    m_published = m_started;
}

bool WatchAnswers::WantsCheck() const
{
    std::lock_guard lock(m_mutex);
    return m_wanted > m_started;
}

std::optional<std::string> WatchAnswers::Answer(const std::string& request, uint64_t& ticket)
{
    const bool census = request == kRequestCensus;
    if (!census && request != kRequestLast && request != kRequestNow)
        return EncodeRefusal("not understood; this watch takes '" + std::string(kRequestLast) + "', '" + kRequestNow +
                             "' and '" + kRequestCensus + "'");
    std::shared_ptr<const Snapshot> last;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (request == kRequestNow && ticket == 0) {
            // The next check to start is one that began after the request. Clients that wait
            // together share it; one that came while it ran waits for the one after, and those
            // before it only for theirs.
            ticket = m_started + 1;
            wake = m_wanted < ticket;
            m_wanted = std::max(m_wanted, ticket);
        }
        if (request != kRequestNow || m_published >= ticket)
            last = m_last;
    }
    if (wake)
        m_wakeMain();
    if (!last)
        return std::nullopt; // the first check, or the one asked for, has not ended
    return EncodeAnswer(census ? WatchAnswer::Kind::Census : WatchAnswer::Kind::Report,
                        std::chrono::duration<double>(Clock::now() - last->ended).count(), m_intervalSeconds,
                        census ? last->census : EncodeReportLines(last->report, last->routeLink));
}

} // namespace cli
