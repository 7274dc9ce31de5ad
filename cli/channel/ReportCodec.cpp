/*
 * Turns a watch's answer into lines of text and reads such lines back. EncodeWatchAnswer writes
 * the version and kind, then the age and interval, lets PutReport or PutCensus add the body, and
 * closes with "end". DecodeWatchAnswer checks the size and that ending first, then the head, and
 * hands the remaining lines one by one to ReadReportLine or ReadCensusLine. The readers take
 * values by position, so a change in what a writer puts on a line needs the same change in its
 * reader and in the count given to Need. A malformed value throws Bad, which DecodeWatchAnswer
 * turns into nullopt and a reason.
 */
#include "channel/ReportCodec.h"

#include "channel/LocalChannel.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace cli {
namespace {

// The first token of an answer, compared whole before the kind is looked at. Both ends rely on the
// same keys and order of values, so a changed layout calls for a changed version.
constexpr std::string_view kVersion = "plugcheck/1";
// Counted in decoded bytes: a text at this limit is a token of 8193 characters, the "x" and two
// digits a byte.
constexpr size_t kTextMax = 4096;      // a name, an address, a reason
constexpr size_t kDatagramMax = 65535; // a heard datagram's bytes

// Every text as "x" and its bytes in hex: no byte of it can end a token or a line.
std::string Hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    // The "x" keeps the token of an empty text from being empty and sets texts apart from "-",
    // which means none. "a b" becomes "x612062".
    std::string out = "x";
    out.reserve(1 + text.size() * 2);
    // Read as unsigned: a byte from 0x80 up in a signed char would be negative, and so would the
    // index c >> 4.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Seventeen significant digits bring the same double back when read: 0.1 goes out as
// 0.10000000000000001. The longest result, with sign and exponent, is well under the 40 characters
// of the buffer.
std::string Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Optional(const std::optional<double>& value)
{
    return value ? Number(*value) : "-";
}

std::string Count(uint64_t value)
{
    return std::to_string(value);
}

// Drops what is finer than a millisecond, so a time read back can differ from the one written by
// less than that.
int64_t Milliseconds(WallClock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// One line: the tokens with a single space between them and a newline at the end. Tokens must hold
// neither character, which is why free text passes through Hex first.
void Put(std::string& out, std::initializer_list<std::string> tokens)
{
    bool first = true;
    for (const std::string& token : tokens) {
        if (!first)
            out += ' ';
        out += token;
        first = false;
    }
    out += '\n';
}

// Single values come first, then the two lists. The heard datagrams may fill the answer to half
// its limit, which leaves the other half to the links after them. The estimate is two digits a
// byte plus 64 for the rest of the line: 1000 bytes from a 12-character address count as 2088. One
// that does not fit is passed over while a smaller one after it may still go in, and heard_total
// covers them all.
void PutReport(std::string& out, const CheckReport& r, const std::string& routeLink)
{
    Put(out, {"route_link", Hex(routeLink)});
    Put(out, {"status", StatusWord(r.status)});
    Put(out, {"port_taken", r.portTaken ? "1" : "0"});
    Put(out, {"time", r.time ? std::to_string(Milliseconds(*r.time)) : "-"});
    Put(out, {"name", r.computerName ? Hex(*r.computerName) : "-"});
    Put(out, {"elapsed_ms", Optional(r.elapsedMs)});
    Put(out, {"echo_s", Optional(r.echoSeconds)});
    Put(out, {"error", Hex(r.error)});
    Put(out, {"link_state", LinkStateWord(r.linkState)});
    Put(out, {"peers", Count(r.peers), Count(r.peersOwnNetwork), Count(r.peersOtherNetworks)});
    Put(out, {"census_datagrams", Count(r.censusDatagrams)});
    Put(out, {"heard_total", Count(r.heard.Total())});
    // Datagrams as large as a flood's fill at most half of what a client reads; the rest stay counted.
    for (const HeardDatagram& d : r.heard.Kept())
        if (out.size() + 2 * d.bytes.size() + 2 * d.address.size() + 64 <= kChannelAnswerMax / 2)
            Put(out, {"heard", std::to_string(Milliseconds(d.time)), Hex(d.address), Count(d.port), d.echo ? "1" : "0",
                  Hex(d.bytes)});
    // Stops where the reader would throw: it refuses an answer with one link more than this.
    for (size_t i = 0; i < r.links.size() && i < kAnswerLinksMax; ++i) {
        const LinkReport& l = r.links[i];
        Put(out, {"link", Hex(l.name), Count(l.index), Hex(l.address), Hex(l.network), StatusWord(l.status),
                  Optional(l.echoSeconds), LinkStateWord(l.linkState), Count(l.peers), Count(l.peersOwnNetwork),
                  Count(l.peersOtherNetworks), Count(l.censusDatagrams), Hex(l.error)});
    }
}

// The peer and lost lines name no link: they belong to the census_link line last written before
// them, so this nesting must stay.
void PutCensus(std::string& out, const WatchAnswer& a)
{
    Put(out, {"window_s", Number(a.windowSeconds)});
    for (size_t i = 0; i < a.links.size() && i < kAnswerLinksMax; ++i) {
        const WatchedLink& l = a.links[i];
        Put(out, {"census_link", Hex(l.interface), Hex(l.network), Hex(l.address), Count(l.heardBy),
                  Count(l.censusSenders), Count(l.lostTotal)});
        // The first hosts of each list, as many as a client reads (every count stays whole).
        const auto room = [&](const std::string& host) { return out.size() + 2 * host.size() + 1024 <= kChannelAnswerMax; };
        // The room is measured again for each host, since `out` grows. The list ends at the first
        // host that does not fit, unlike the heard datagrams, and 1024 characters stay free for
        // lines still to come.
        for (size_t p = 0; p < l.peers.size() && p < kAnswerPeersMax && room(l.peers[p]); ++p)
            Put(out, {"peer", Hex(l.peers[p])});
        for (size_t p = 0; p < l.lost.size() && p < kAnswerPeersMax && room(l.lost[p]); ++p)
            Put(out, {"lost", Hex(l.lost[p])});
    }
}

// --- reading ---

struct Bad {
    // Owned text, since some reasons quote the line they refuse.
    std::string why;
};

// Splits at each single space, so two spaces in a row give an empty token, which the value readers
// then refuse. An empty line gives one empty token: the result has at least one element, and t[0]
// is valid everywhere below. The views point into the answer's bytes.
std::vector<std::string_view> Tokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    for (size_t start = 0;;) {
        const size_t end = line.find(' ', start);
        tokens.push_back(line.substr(start, end - start));
        if (end == std::string_view::npos)
            return tokens;
        start = end + 1;
    }
}

// Lowercase only, as Hex writes it; -1 for other characters.
int Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string Text(std::string_view token, size_t max = kTextMax)
{
    // "x" and whole pairs make an odd length: "x6162" has 5 characters and (5 - 1) / 2 = 2 bytes,
    // "ab". The size is checked before memory is reserved for it.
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

// Takes the whole token or throws: "12a" stops early and "70000" overflows a uint16_t. `max`
// bounds only from above, so a signed T still lets negative numbers through.
template <typename T>
T Integer(std::string_view token, T max = std::numeric_limits<T>::max())
{
    T value{};
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size() || token.empty() || value > max)
        throw Bad{"a number is out of its range"};
    return value;
}

double Real(std::string_view token)
{
    // The length is checked before the copy, so a huge token is not duplicated.
    if (token.empty() || token.size() > 40)
        throw Bad{"a number is out of its range"};
    const std::string text(token); // strtod needs its end; "%.17g" in the C locale wrote it
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan" and gives infinity for an overflow such as "1e999"; isfinite
    // turns these away. Ages, intervals and durations are not negative here.
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 || value > 1e12)
        throw Bad{"a number is out of its range"};
    return value;
}

std::optional<double> OptionalReal(std::string_view token)
{
    if (token == "-")
        return std::nullopt;
    return Real(token);
}

// Compares with the words StatusWord gives the writer, so the spelling lives in one place. A new
// status must join this list, or answers that carry it are refused.
CheckStatus Status(std::string_view token)
{
    for (CheckStatus s : {CheckStatus::Plug, CheckStatus::NoEcho, CheckStatus::NotSent, CheckStatus::CouldNotStart})
        if (token == StatusWord(s))
            return s;
    throw Bad{"an unknown status"};
}

LinkState State(std::string_view token)
{
    for (LinkState s : {LinkState::NotNeeded, LinkState::Read, LinkState::Unread})
        if (token == LinkStateWord(s))
            return s;
    throw Bad{"an unknown link state"};
}

bool Flag(std::string_view token)
{
    if (token != "0" && token != "1")
        throw Bad{"a flag is neither 0 nor 1"};
    return token == "1";
}

WallClock::time_point Time(std::string_view token)
{
    // Within about a century of 1970 either way: the clock's nanoseconds hold it.
    const int64_t ms = Integer<int64_t>(token, int64_t{1} << 42);
    // Integer has bounded the time only from above. 2^42 ms are about 4.4e18 ns, under the 9.2e18
    // that 64 signed bits hold, so the conversion below cannot overflow.
    if (ms < -(int64_t{1} << 42))
        throw Bad{"a time is out of its range"};
    return WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(std::chrono::milliseconds(ms)));
}

// `count` includes the key: Need(t, 4) on "peers 1 2" says the line has 2 values, not 3. Called
// before t[1] and later are touched, as those indexes are not checked.
void Need(const std::vector<std::string_view>& t, size_t count)
{
    if (t.size() != count)
        throw Bad{"the line '" + std::string(t[0].substr(0, 32)) + "' has " + std::to_string(t.size() - 1) +
                  " values, not " + std::to_string(count - 1)};
}

// One line of a report; false when the key is not one of a report's.
bool ReadReportLine(const std::vector<std::string_view>& t, WatchAnswer& a, uint64_t& heardTotal)
{
    // Bad values throw, and only an unknown key returns false, so the caller can word the two
    // apart. A repeated single-value line overwrites the earlier one.
    CheckReport& r = a.report;
    const std::string_view key = t[0];
    if (key == "route_link") {
        Need(t, 2);
        a.routeLink = Text(t[1]);
    } else if (key == "status") {
        Need(t, 2);
        r.status = Status(t[1]);
    } else if (key == "port_taken") {
        Need(t, 2);
        r.portTaken = Flag(t[1]);
    } else if (key == "time") {
        Need(t, 2);
        // A lone "-" is none; a time before 1970 such as "-5" is longer and goes to Time.
        r.time = t[1] == "-" ? std::nullopt : std::optional(Time(t[1]));
    } else if (key == "name") {
        Need(t, 2);
        r.computerName = t[1] == "-" ? std::nullopt : std::optional(Text(t[1]));
    } else if (key == "elapsed_ms") {
        Need(t, 2);
        r.elapsedMs = OptionalReal(t[1]);
    } else if (key == "echo_s") {
        Need(t, 2);
        r.echoSeconds = OptionalReal(t[1]);
    } else if (key == "error") {
        Need(t, 2);
        r.error = Text(t[1]);
    } else if (key == "link_state") {
        Need(t, 2);
        r.linkState = State(t[1]);
    } else if (key == "peers") {
        Need(t, 4);
        r.peers = Integer<size_t>(t[1]);
        r.peersOwnNetwork = Integer<size_t>(t[2]);
        r.peersOtherNetworks = Integer<size_t>(t[3]);
    } else if (key == "census_datagrams") {
        Need(t, 2);
        r.censusDatagrams = Integer<uint64_t>(t[1]);
    } else if (key == "heard_total") {
        Need(t, 2);
        // Kept aside until all lines are read, when it can be compared with the datagrams that
        // arrived.
        heardTotal = Integer<uint64_t>(t[1]);
    } else if (key == "heard") {
        Need(t, 6);
        // Checked before the datagram is decoded, so one too many costs no memory for its bytes.
        if (r.heard.Kept().size() >= kHeardKept)
            throw Bad{"more datagrams than a report keeps"};
        HeardDatagram d;
        d.time = Time(t[1]);
        d.address = Text(t[2]);
        d.port = Integer<uint16_t>(t[3]);
        d.echo = Flag(t[4]);
        d.bytes = Text(t[5], kDatagramMax);
        r.heard.Add(std::move(d));
    } else if (key == "link") {
        // The key and twelve values, in the order PutReport writes them.
        Need(t, 13);
        if (r.links.size() >= kAnswerLinksMax)
            throw Bad{"more links than an answer carries"};
        LinkReport l;
        l.name = Text(t[1]);
        l.index = Integer<uint32_t>(t[2]);
        l.address = Text(t[3]);
        l.network = Text(t[4]);
        l.status = Status(t[5]);
        l.echoSeconds = OptionalReal(t[6]);
        l.linkState = State(t[7]);
        l.peers = Integer<size_t>(t[8]);
        l.peersOwnNetwork = Integer<size_t>(t[9]);
        l.peersOtherNetworks = Integer<size_t>(t[10]);
        l.censusDatagrams = Integer<uint64_t>(t[11]);
        l.error = Text(t[12]);
        r.links.push_back(std::move(l));
    } else {
        return false;
    }
    return true;
}

// Depends on the order of lines: each peer or lost line goes to the link added last.
bool ReadCensusLine(const std::vector<std::string_view>& t, WatchAnswer& a)
{
    const std::string_view key = t[0];
    if (key == "window_s") {
        Need(t, 2);
        a.windowSeconds = Real(t[1]);
    } else if (key == "census_link") {
        Need(t, 7);
        if (a.links.size() >= kAnswerLinksMax)
            throw Bad{"more links than an answer carries"};
        WatchedLink l;
        l.interface = Text(t[1]);
        l.network = Text(t[2]);
        l.address = Text(t[3]);
        l.heardBy = Integer<size_t>(t[4]);
        l.censusSenders = Integer<size_t>(t[5]);
        l.lostTotal = Integer<size_t>(t[6]);
        a.links.push_back(std::move(l));
    } else if (key == "peer" || key == "lost") {
        Need(t, 2);
        // Without this check, back() would be called on an empty vector.
        if (a.links.empty())
            throw Bad{"a host before its link"};
        std::vector<std::string>& list = key == "peer" ? a.links.back().peers : a.links.back().lost;
        if (list.size() >= kAnswerPeersMax)
            throw Bad{"more hosts than an answer carries"};
        list.push_back(Text(t[1]));
    } else {
        return false;
    }
    return true;
}

} // namespace

std::string EncodeWatchAnswer(const WatchAnswer& a)
{
    std::string out(kVersion);
    switch (a.kind) {
    case WatchAnswer::Kind::Refused:
        // A refusal is the head and the end alone, with no age or interval: "no" gives
        // "plugcheck/1 refused x6e6f", then "end".
        return out + " refused " + Hex(a.refused) + "\nend\n";
    case WatchAnswer::Kind::Report:
        out += " report\n";
        break;
    case WatchAnswer::Kind::Census:
        out += " census\n";
        break;
    }
    Put(out, {"age_s", Number(a.ageSeconds)});
    Put(out, {"interval_s", Number(a.intervalSeconds)});
    if (a.kind == WatchAnswer::Kind::Report)
        PutReport(out, a.report, a.routeLink);
    else
        PutCensus(out, a);
    // The closing line lets a reader notice a cut answer. No text can imitate it, since texts are
    // written as hex.
    return out + "end\n";
}

// On failure the half-filled answer is dropped and `why` is set; on success `why` is left as it
// was.
std::optional<WatchAnswer> DecodeWatchAnswer(std::string_view bytes, std::string& why)
{
    WatchAnswer a;
    try {
        if (bytes.size() > kChannelAnswerMax)
            throw Bad{"the answer is longer than a client reads"};
        // Tested before any line is parsed: an answer cut anywhere before its last newline fails
        // here.
        if (bytes.size() < 5 || bytes.substr(bytes.size() - 5) != "\nend\n")
            throw Bad{"the answer is cut short"};
        // From here on the bytes end in '\n', so each find of a newline below succeeds and `end`
        // is not npos.
        bytes.remove_suffix(4); // "end\n"; the line before it keeps its '\n'
        const size_t firstEnd = bytes.find('\n');
        const std::vector<std::string_view> head = Tokens(bytes.substr(0, firstEnd));
        if (head[0] != kVersion)
            throw Bad{"the watch speaks another version of the channel"};
        if (head.size() == 3 && head[1] == "refused") {
            a.kind = WatchAnswer::Kind::Refused;
            a.refused = Text(head[2]);
            // The refusal's line must be the last one before "end".
            if (firstEnd + 1 != bytes.size())
                throw Bad{"a refusal carries more"};
            return a;
        }
        if (head.size() != 2 || (head[1] != "report" && head[1] != "census"))
            throw Bad{"the answer is of no known kind"};
        a.kind = head[1] == "report" ? WatchAnswer::Kind::Report : WatchAnswer::Kind::Census;
        // The lines a client cannot do without. Others may be absent and leave their fields at
        // their defaults.
        bool age = false, interval = false, status = false;
        uint64_t heardTotal = 0;
        for (size_t start = firstEnd + 1; start < bytes.size();) {
            const size_t end = bytes.find('\n', start);
            const std::vector<std::string_view> t = Tokens(bytes.substr(start, end - start));
            start = end + 1;
            if (t[0] == "age_s") {
                Need(t, 2);
                a.ageSeconds = Real(t[1]);
                age = true;
            } else if (t[0] == "interval_s") {
                Need(t, 2);
                a.intervalSeconds = Real(t[1]);
                interval = true;
            } else if (a.kind == WatchAnswer::Kind::Report ? !ReadReportLine(t, a, heardTotal) : !ReadCensusLine(t, a)) {
                throw Bad{"an unknown line '" + std::string(t[0].substr(0, 32)) + "'"};
            }
            // Set only after the line was read; in a census a status line has already thrown as
            // unknown.
            status = status || t[0] == "status";
        }
        if (!age || !interval || (a.kind == WatchAnswer::Kind::Report && !status))
            throw Bad{"the answer lacks its age, interval or status"};
        // Also catches heard lines without a heard_total, which leaves the total at 0. A census
        // has neither, and 0 against 0 passes.
        if (heardTotal < a.report.heard.Kept().size())
            throw Bad{"fewer datagrams counted than kept"};
        a.report.heard.Counted(heardTotal);
    } catch (const Bad& bad) {
        // Stays on one line: a quoted key comes from a line already split at '\n'.
        why = "the watch's answer is broken: " + bad.why;
        return std::nullopt;
    }
    return a;
}

} // namespace cli
