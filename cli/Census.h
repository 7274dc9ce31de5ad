#pragma once
// A watch's census of each link: the other hosts heard on it within a sliding window of a few
// intervals. Peers check on their own schedules, so what one interval hears flaps with their
// timing; a window of several intervals holds every peer that is there. Bounded like PeerSet:
// a host that forges source addresses cannot grow it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace cli {

class Census {
public:
    using Clock = std::chrono::steady_clock;
    // Addresses kept per link; those heard once a link's are all taken are counted, not kept.
    static constexpr size_t kKept = 1024;

    explicit Census(Clock::duration window) : m_window(window) {}

    // `address` was heard on the link named `link` at `when`.
    void Heard(const std::string& link, const std::string& address, Clock::time_point when);
    // The link is watched from `now` on, if it was not already: its window starts filling.
    void Watch(const std::string& link, Clock::time_point now);

    // The hosts heard on `link` within the window that ends at `now`, none of `selves` (every
    // address of this host). Forgets what fell out of the window.
    size_t Peers(const std::string& link, const std::set<std::string>& selves, Clock::time_point now);
    // Whether `link` has been watched for a whole window by `now`: before that a peer that
    // checks less often than this watch may not have been heard yet.
    bool Full(const std::string& link, Clock::time_point now) const;

    Clock::duration Window() const { return m_window; }
    // Datagrams whose sender could not be kept.
    uint64_t NotKept() const { return m_notKept; }

private:
    struct Link {
        std::map<std::string, Clock::time_point> lastHeard; // by address
        std::optional<Clock::time_point> watchedSince;
    };
    // Drops the hosts last heard longer than the window before `now`.
    void Forget(std::map<std::string, Clock::time_point>& heard, Clock::time_point now) const;

    Clock::duration m_window;
    std::map<std::string, Link> m_links;
    uint64_t m_notKept = 0;
};

} // namespace cli
