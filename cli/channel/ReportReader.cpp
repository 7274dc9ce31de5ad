// The watch's answer read back by a client: every line and value checked, every size bounded.
#include "channel/ReportCodec.h"

#include "channel/LocalChannel.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace cli {
namespace {

constexpr std::string_view kVersion = "plugcheck/1";
// The limit is on decoded bytes; the token itself may have 1 + 2 * 4096 = 8193 characters.
constexpr size_t kTextMax = 4096;      // a name, an address, a reason
constexpr size_t kDatagramMax = 65535; // a heard datagram's bytes

// Holds only a pointer, so `why` must be a string literal or other text that outlives the throw.
struct Bad {
    const char* why;
};

// Refuses uppercase digits, so each byte has one accepted spelling.
int Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The values of one line, read in order; End() when all are read.
class Values {
public:
    // Keeps a view, not a copy: the answer's bytes must outlive this object and the tokens it
    // returns.
    explicit Values(std::string_view rest) : m_rest(rest) {}

    // Hands out the next value and moves past it, so the order of calls is the order on the line.
    // Two spaces in a row yield an empty token, which the typed readers below refuse.
    std::string_view Token()
    {
        if (m_done)
            throw Bad{"a line has too few values"};
        const size_t space = m_rest.find(' ');
        const std::string_view token = m_rest.substr(0, space);
        // The end is a flag of its own, because an empty rest is not enough: after "a " the rest
        // is empty, yet one more empty value follows the space, and End() must object to it.
        m_done = space == std::string_view::npos;
        // With no space left, `space` is npos and adding 1 would wrap to 0, so the whole rest is
        // dropped instead.
        m_rest.remove_prefix(m_done ? m_rest.size() : space + 1);
        return token;
    }
    void End() const
    {
        if (!m_done)
            throw Bad{"a line has too many values"};
    }
    std::string Text(size_t max = kTextMax)
    {
        const std::string_view token = Token();
        // An "x" and whole pairs of digits have an odd length: "x6162" is 5 characters and 2
        // bytes, "ab", while "x" alone is an empty text. Checked before the reserve, so `max` also
        // bounds the memory.
        if (token.empty() || token[0] != 'x' || token.size() % 2 != 1 || (token.size() - 1) / 2 > max)
            throw Bad{"a text is not hex"};
        std::string text;
        text.reserve((token.size() - 1) / 2);
        for (size_t i = 1; i < token.size(); i += 2) {
            const int high = Nibble(token[i]), low = Nibble(token[i + 1]);
            if (high < 0 || low < 0)
                throw Bad{"a text is not hex"};
            text += static_cast<char>(high << 4 | low);
        }
        return text;
    }
    std::optional<std::string> OptionalText() { return Dash() ? std::nullopt : std::optional(Text()); }
    // Up to 2^32 - 1 unless the caller gives another limit; 64-bit totals pass UINT64_MAX.
    uint64_t Count(uint64_t max = std::numeric_limits<uint32_t>::max()) { return Integer(Token(), max); }
    // Milliseconds since 1970, within about a century either way: the clock's nanoseconds hold it.
    WallClock::time_point Time()
    {
        std::string_view token = Token();
        // Integer reads unsigned and takes no sign, so the minus is cut off here and put back
        // below. In "--5" the second minus remains and is refused.
        const bool negative = !token.empty() && token[0] == '-';
        // The limit of 2^42 holds for both signs and fits an int64_t, so neither the cast nor the
        // negation can overflow.
        const auto ms = static_cast<int64_t>(Integer(negative ? token.substr(1) : token, uint64_t{1} << 42));
        return WallClock::time_point(
            std::chrono::duration_cast<WallClock::duration>(std::chrono::milliseconds(negative ? -ms : ms)));
    }
    std::optional<WallClock::time_point> OptionalTime() { return Dash() ? std::nullopt : std::optional(Time()); }
    double Real()
    {
        const std::string text(Token()); // strtod needs its end; "%.17g" in the C locale wrote it
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // The end pointer must reach the end of the text, which refuses "1.5s". isfinite refuses
        // "inf", "nan" and an overflow such as "1e999", all of which strtod accepts.
        if (text.empty() || text.size() > 40 || end != text.c_str() + text.size() || !std::isfinite(value) ||
            value < 0 || value > 1e12)
            throw Bad{"a number is out of its range"};
        return value;
    }
    std::optional<double> OptionalReal() { return Dash() ? std::nullopt : std::optional(Real()); }
    size_t Size() { return static_cast<size_t>(Count()); } // at most 2^32 - 1: a size on every platform
    bool Flag() { return Count(1) == 1; }
    CheckStatus Status()
    {
        const std::string_view token = Token();
        // Matches the words of StatusWord. A status left out of this list is refused even if the
        // writer knows it.
        for (CheckStatus s : {CheckStatus::Plug, CheckStatus::NoEcho, CheckStatus::NotSent, CheckStatus::CouldNotStart})
            if (token == StatusWord(s))
                return s;
        throw Bad{"an unknown status"};
    }
    LinkState State()
    {
        const std::string_view token = Token();
        for (LinkState s : {LinkState::NotNeeded, LinkState::Read, LinkState::Unread})
            if (token == LinkStateWord(s))
                return s;
        throw Bad{"an unknown link state"};
    }

private:
    // The whole token must be digits and fit: from_chars stops at the "a" of "12a", short of the
    // end, and reports an error when the number exceeds 64 bits.
    static uint64_t Integer(std::string_view token, uint64_t max)
    {
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (token.empty() || error != std::errc() || end != token.data() + token.size() || value > max)
            throw Bad{"a number is out of its range"};
        return value;
    }
    // Whether the next value is "-", none; taken if so.
    bool Dash()
    {
        // Looks without taking: "-" must be the last value or be followed by a space, so "-5"
        // stays a number for Time(). On a line already used up this is false, and the reader
        // called next throws for too few values.
        if (m_rest != "-" && m_rest.substr(0, 2) != "- ")
            return false;
        Token();
        return true;
    }
    std::string_view m_rest;
    // True once the last value is taken.
    bool m_done = false;
};

// One line of a report; false when the key is not one of a report's.
bool ReadReportLine(std::string_view key, Values& v, WatchAnswer& a, uint64_t& heardTotal)
{
    // Each branch takes its values in the order they stand on the line; the caller's End() then
    // catches extra ones. An unknown key returns false with nothing taken.
    CheckReport& r = a.report;
    if (key == "route_link") {
        a.routeLink = v.Text();
    } else if (key == "status") {
        r.status = v.Status();
    } else if (key == "port_taken") {
        r.portTaken = v.Flag();
    } else if (key == "time") {
        r.time = v.OptionalTime();
    } else if (key == "name") {
        r.computerName = v.OptionalText();
    } else if (key == "elapsed_ms") {
        r.elapsedMs = v.OptionalReal();
    } else if (key == "echo_s") {
        r.echoSeconds = v.OptionalReal();
    } else if (key == "error") {
        r.error = v.Text();
    } else if (key == "link_state") {
        r.linkState = v.State();
    } else if (key == "peers") {
        r.peers = v.Size();
        r.peersOwnNetwork = v.Size();
        r.peersOtherNetworks = v.Size();
    } else if (key == "census_datagrams") {
        r.censusDatagrams = v.Count(UINT64_MAX);
    } else if (key == "heard_total") {
        // Only noted here: the caller compares it with the kept datagrams after the last line.
        heardTotal = v.Count(UINT64_MAX);
    } else if (key == "heard") {
        if (r.heard.Kept().size() >= kHeardKept)
            throw Bad{"more datagrams than a report keeps"};
        HeardDatagram d;
        d.time = v.Time();
        d.address = v.Text();
        // Bounded before the cast, so no port is cut down to 16 bits.
        d.port = static_cast<uint16_t>(v.Count(65535));
        d.echo = v.Flag();
        d.bytes = v.Text(kDatagramMax);
        r.heard.Add(std::move(d));
    } else if (key == "link") {
        // Tested before the values are decoded, so the list cannot grow past its limit.
        if (r.links.size() >= kAnswerLinksMax)
            throw Bad{"more links than an answer carries"};
        LinkReport l;
        l.name = v.Text();
        l.index = static_cast<uint32_t>(v.Count());
        l.address = v.Text();
        l.network = v.Text();
        l.status = v.Status();
        l.echoSeconds = v.OptionalReal();
        l.linkState = v.State();
        l.peers = v.Size();
        l.peersOwnNetwork = v.Size();
        l.peersOtherNetworks = v.Size();
        l.censusDatagrams = v.Count(UINT64_MAX);
        l.error = v.Text();
        r.links.push_back(std::move(l));
    } else {
        return false;
    }
    return true;
}

// Lines depend on their order: a peer or lost line joins the link of the latest census_link line.
bool ReadCensusLine(std::string_view key, Values& v, WatchAnswer& a)
{
    if (key == "window_s") {
        a.windowSeconds = v.Real();
    } else if (key == "census_link") {
        if (a.links.size() >= kAnswerLinksMax)
            throw Bad{"more links than an answer carries"};
        WatchedLink l;
        l.interface = v.Text();
        l.network = v.Text();
        l.address = v.Text();
        l.heardBy = v.Size();
        l.censusSenders = v.Size();
        l.lostTotal = v.Size();
        a.links.push_back(std::move(l));
    } else if (key == "peer" || key == "lost") {
        // back() below needs at least one link.
        if (a.links.empty())
            throw Bad{"a host before its link"};
        std::vector<std::string>& list = key == "peer" ? a.links.back().peers : a.links.back().lost;
        if (list.size() >= kAnswerPeersMax)
            throw Bad{"more hosts than an answer carries"};
        list.push_back(v.Text());
    } else {
        return false;
    }
    return true;
}

} // namespace

// Walks the answer once, line by line, with the first line as the head. Bad from any depth ends up
// in the catch, which drops the partly filled answer and sets `why`.
std::optional<WatchAnswer> DecodeWatchAnswer(std::string_view bytes, std::string& why)
{
    WatchAnswer a;
    try {
        if (bytes.size() > kChannelAnswerMax)
            throw Bad{"the answer is longer than a client reads"};
        // Comes before any parsing, so an answer that broke off is reported as cut short and not
        // as a bad line.
        if (bytes.size() < 5 || bytes.substr(bytes.size() - 5) != "\nend\n")
            throw Bad{"the answer is cut short"};
        bytes.remove_suffix(4); // "end\n"; the line before it keeps its '\n'
        // Age and interval are required for both kinds and status for a report. Other lines may be
        // missing; their fields then keep their defaults.
        bool age = false, interval = false, status = false;
        uint64_t heardTotal = 0;
        for (size_t start = 0; start < bytes.size();) {
            const size_t end = bytes.find('\n', start);
            Values v(bytes.substr(start, end - start));
            // Taken before `start` moves on; only the first line begins at 0.
            const bool head = start == 0;
            start = end + 1;
            const std::string_view key = v.Token();
            if (head) {
                if (key != kVersion)
                    throw Bad{"the watch speaks another version of the channel"};
                const std::string_view kind = v.Token();
                if (kind == "refused") {
                    a.refused = v.Text();
                    v.End();
                    // `start` is already past the refusal's line, so anything left before "end" is
                    // too much.
                    if (start != bytes.size())
                        throw Bad{"a refusal carries more"};
                    return a;
                }
                if (kind != "report" && kind != "census")
                    throw Bad{"the answer is of no known kind"};
                // Set by the head, ahead of all other lines, as it decides which reader gets them.
                a.kind = kind == "report" ? WatchAnswer::Kind::Report : WatchAnswer::Kind::Census;
            } else if (key == "age_s") {
                a.ageSeconds = v.Real();
                age = true;
            } else if (key == "interval_s") {
                a.intervalSeconds = v.Real();
                interval = true;
            } else if (a.kind == WatchAnswer::Kind::Report ? !ReadReportLine(key, v, a, heardTotal)
                                                            : !ReadCensusLine(key, v, a)) {
                throw Bad{"an unknown line"};
            }
            // One check for every kind of line, the head included: "plugcheck/1 report x" fails
            // here.
            v.End();
            status = status || key == "status";
        }
        if (!age || !interval || (a.kind == WatchAnswer::Kind::Report && !status))
            throw Bad{"the answer lacks its age, interval or status"};
        // Without a heard_total line the total is 0, so even one heard line is refused. A census
        // keeps none and passes with 0.
        if (heardTotal < a.report.heard.Kept().size())
            throw Bad{"fewer datagrams counted than kept"};
        a.report.heard.Counted(heardTotal);
    } catch (const Bad& bad) {
        why = std::string("the watch's answer is broken: ") + bad.why;
        return std::nullopt;
    }
    return a;
}

} // namespace cli
