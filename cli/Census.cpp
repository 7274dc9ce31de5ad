/*
 * Sorts what a watch hears into one LinkCensus per link name, made on first use, after turning
 * address text into numbers and leaving out this host's own. Selves has to run before Heard and
 * HeardCensus, which drop senders by the list it refreshes. Count, Peers and Full then read a
 * link's state, and Retain drops links that are no longer checked.
 */
#include "Census.h"

#include <algorithm>

namespace cli {

LinkCensus& Census::Link(const std::string& link)
{
    return m_links.try_emplace(link, m_settings).first->second;
}

void Census::Selves(const std::set<std::string>& addresses, Clock::time_point now)
{
    // An own address has to be remembered as long as a link may keep a peer; forgotten sooner, one
    // this host gave up could be counted as a peer. A link's own keep time can stretch the limit.
    Clock::duration longest = std::max(m_settings.window, m_settings.floor);
    for (const auto& [name, link] : m_links)
        longest = std::max(longest, link.LongestKeep());
    for (auto i = m_selves.begin(); i != m_selves.end();)
        i = now - i->second > longest ? m_selves.erase(i) : std::next(i);
    for (const std::string& text : addresses) {
        const std::optional<uint32_t> address = AddressNumber(text);
        // At 1024 addresses a new one is skipped, but one already known still gets its time
        // renewed.
        if (!address || (m_selves.size() >= kSelvesKept && !m_selves.count(*address)))
            continue;
        // Read before the next line, which creates the entry and would make the address look
        // known.
        const bool isNew = !m_selves.count(*address);
        m_selves[*address] = now;
        if (isNew) // an address this host took on was no peer: one heard from it was this host
            for (auto& [name, link] : m_links)
                link.Forget(*address);
    }
    m_selfTexts.clear();
    for (const auto& [address, when] : m_selves)
        m_selfTexts.insert(AddressText(address));
}

void Census::Heard(const std::string& link, const std::string& address, Clock::time_point when)
{
    const std::optional<uint32_t> a = AddressNumber(address);
    if (a && !IsSelf(*a))
        Link(link).Heard(*a, when);
}

void Census::HeardCensus(const std::string& link, const std::string& address, const CensusMessage& message,
                         Clock::time_point when)
{
    const std::optional<uint32_t> a = AddressNumber(address);
    if (!a || IsSelf(*a))
        return;
    // The watch reads the list as numbers; a list read as text is compared as the parser writes it.
    const bool listsMe =
        std::any_of(message.heardNumbers.begin(), message.heardNumbers.end(), [&](uint32_t heard) { return IsSelf(heard); }) ||
        std::any_of(message.heard.begin(), message.heard.end(),
                    [&](const std::string& heard) { return m_selfTexts.count(heard) != 0; });
    Link(link).HeardCensus(*a, message, listsMe, when);
}

void Census::Crowded(const std::string& link, Clock::time_point when)
{
    Link(link).Crowded(when);
}

void Census::Watch(const std::string& link, Clock::time_point now)
{
    Link(link).Watch(now);
}

void Census::Retain(const std::set<std::string>& links)
{
    for (auto i = m_links.begin(); i != m_links.end();) {
        if (links.count(i->first)) {
            ++i;
            continue;
        }
        m_droppedLinksNotKept += i->second.Evicted(); // a counter: what it counted stays counted
        i = m_links.erase(i);
    }
}

CensusCounts Census::Count(const std::string& link, const std::string& network, Clock::time_point now)
{
    return Link(link).Count(Ipv4Network::Parse(network), now);
}

std::vector<std::string> Census::Peers(const std::string& link) const
{
    // Uses find rather than Link, so that asking about an unknown link creates no census for it.
    const auto found = m_links.find(link);
    return found == m_links.end() ? std::vector<std::string>{} : found->second.Peers();
}

bool Census::Full(const std::string& link, Clock::time_point now) const
{
    const auto found = m_links.find(link);
    return found != m_links.end() && found->second.Full(now);
}

uint64_t Census::NotKept() const
{
    // Starting from the dropped links' count keeps Retain from lowering the total: 3 from a
    // dropped link and 2 from a live one still make 5.
    uint64_t notKept = m_droppedLinksNotKept;
    for (const auto& [name, link] : m_links)
        notKept += link.Evicted();
    return notKept;
}

} // namespace cli
