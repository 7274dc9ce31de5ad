/*
 * Remembers when each address was last heard on each link and counts those that are recent enough.
 * Heard fills the maps, Watch marks when a link's window began, and Peers and Full answer from
 * these two records.
 */
#include "Census.h"

#include <algorithm>
#include <iterator>

namespace cli {

void Census::Heard(const std::string& link, const std::string& address, Clock::time_point when)
{
    std::map<std::string, Clock::time_point>& heard = m_links[link].lastHeard;
    if (heard.size() >= kKept && !heard.count(address))
        Forget(heard, when); // make room from hosts no longer in the window
    const auto found = heard.find(address);
    // The later time wins, so reports that come in out of order cannot make a host look older.
    if (found != heard.end())
        found->second = std::max(found->second, when);
    else if (heard.size() < kKept)
        heard.emplace(address, when);
    else
        ++m_notKept;
}

void Census::Forget(std::map<std::string, Clock::time_point>& heard, Clock::time_point now) const
{
    // An entry exactly one window old stays; it goes once it is older than that.
    for (auto i = heard.begin(); i != heard.end();)
        i = now - i->second > m_window ? heard.erase(i) : std::next(i);
}

void Census::Watch(const std::string& link, Clock::time_point now)
{
    Link& l = m_links[link];
    if (!l.watchedSince)
        l.watchedSince = now;
}

size_t Census::Peers(const std::string& link, const std::set<std::string>& selves, Clock::time_point now)
{
    const auto found = m_links.find(link);
    if (found == m_links.end())
        return 0;
    std::map<std::string, Clock::time_point>& heard = found->second.lastHeard;
    Forget(heard, now);
    size_t peers = 0;
    for (const auto& [address, when] : heard)
        peers += selves.count(address) ? 0 : 1;
    return peers;
}

bool Census::Full(const std::string& link, Clock::time_point now) const
{
    // A link that was heard but not passed to Watch has no start time, so it is not full.
    const auto found = m_links.find(link);
    return found != m_links.end() && found->second.watchedSince && now - *found->second.watchedSince >= m_window;
}

} // namespace cli
