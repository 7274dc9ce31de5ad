// The watch's answer written: each check's lines once, and the head an answer puts before them.
#include "channel/ReportCodec.h"

#include "channel/LocalChannel.h"

#include <cmath>
#include <cstdio>

namespace cli {
namespace {

// One line of an answer, appended as it is written: "key value...\n". Every text is "x" and its
// bytes in hex, so no byte of it can end a value or a line.
class Line {
public:
    // The key goes out on construction and the newline on destruction, so a Line is used as a
    // temporary: the full chain of calls ends at the semicolon and so does the line. A named Line
    // that outlived the next one would mix the two.
    Line(std::string& out, const char* key) : m_out(out) { m_out += key; }
    ~Line() { m_out += '\n'; }
    // An empty text still writes " x", so the number of values on a line doesn't change. The loop
    // variable is unsigned because a byte over 127 in a signed char would shift to a negative
    // index. The byte 0x2f becomes "2f".
    Line& Text(const std::string& text)
    {
        static const char digits[] = "0123456789abcdef";
        m_out += " x";
        for (unsigned char c : text) {
            m_out += digits[c >> 4];
            m_out += digits[c & 15];
        }
        return *this;
    }
    Line& Word(const char* word)
    {
        m_out += ' ';
        m_out += word;
        return *this;
    }
    // The casts match the variadic format exactly, whatever type the platform gives uint64_t.
    Line& Count(uint64_t value) { return Print("%llu", static_cast<unsigned long long>(value)); }
    Line& Signed(int64_t value) { return Print("%lld", static_cast<long long>(value)); }
    // Seventeen significant digits bring a double back to the same value when it is parsed.
    Line& Real(double value) { return Print("%.17g", value); }
    // "-" keeps a missing value apart from a measured 0.
    Line& Real(const std::optional<double>& value) { return value ? Real(*value) : Word("-"); }
    Line& Flag(bool value) { return Word(value ? "1" : "0"); }

private:
    template <typename T>
    Line& Print(const char* format, T value)
    {
        // The longest results fit: 20 characters for a 64-bit integer, 24 for a double such as
        // -1.7976931348623157e+308.
        char text[40];
        std::snprintf(text, sizeof text, format, value);
        return Word(text);
    }
    std::string& m_out;
};

int64_t Milliseconds(WallClock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

} // namespace

std::string EncodeReportLines(const CheckReport& r, const std::string& routeLink)
{
    std::string out;
    Line(out, "route_link").Text(routeLink);
    Line(out, "status").Word(StatusWord(r.status));
    Line(out, "port_taken").Flag(r.portTaken);
    if (r.time)
        Line(out, "time").Signed(Milliseconds(*r.time));
    else
        Line(out, "time").Word("-");
    // A missing name is "-", while an empty one would be "x".
    if (r.computerName)
        Line(out, "name").Text(*r.computerName);
    else
        Line(out, "name").Word("-");
    Line(out, "elapsed_ms").Real(r.elapsedMs);
    Line(out, "echo_s").Real(r.echoSeconds);
    Line(out, "error").Text(r.error);
    Line(out, "link_state").Word(LinkStateWord(r.linkState));
    Line(out, "peers").Count(r.peers).Count(r.peersOwnNetwork).Count(r.peersOtherNetworks);
    Line(out, "census_datagrams").Count(r.censusDatagrams);
    // The total is written whole, before the size test below leaves any out. That test takes two
    // characters per byte plus 64 for the rest of the line: 1000 bytes from a 9-character address
    // need 2082. A datagram that doesn't fit is skipped without ending the loop, so a smaller one
    // after it may still go in.
    Line(out, "heard_total").Count(r.heard.Total());
    // Datagrams as large as a flood's fill at most half of what a client reads; the rest stay counted.
    for (const HeardDatagram& d : r.heard.Kept())
        if (out.size() + 2 * d.bytes.size() + 2 * d.address.size() + 64 <= kChannelAnswerMax / 2)
            Line(out, "heard").Signed(Milliseconds(d.time)).Text(d.address).Count(d.port).Flag(d.echo).Text(d.bytes);
    for (size_t i = 0; i < r.links.size() && i < kAnswerLinksMax; ++i) {
        const LinkReport& l = r.links[i];
        // The values have no names of their own, so their order is the format: moving or inserting
        // one changes what a reader takes the others for.
        Line(out, "link")
            .Text(l.name)
            .Count(l.index)
            .Text(l.address)
            .Text(l.network)
            .Word(StatusWord(l.status))
            .Real(l.echoSeconds)
            .Word(LinkStateWord(l.linkState))
            .Count(l.peers)
            .Count(l.peersOwnNetwork)
            .Count(l.peersOtherNetworks)
            .Count(l.censusDatagrams)
            .Text(l.error);
    }
    return out;
}

std::string EncodeCensusLines(const std::vector<WatchedLink>& links, double windowSeconds)
{
    std::string out;
    Line(out, "window_s").Real(windowSeconds);
    for (size_t i = 0; i < links.size() && i < kAnswerLinksMax; ++i) {
        const WatchedLink& l = links[i];
        // The peer and lost lines below don't name their link; they belong to the census_link line
        // before them, so this one must come first.
        Line(out, "census_link")
            .Text(l.interface)
            .Text(l.network)
            .Text(l.address)
            .Count(l.heardBy)
            .Count(l.censusSenders)
            .Count(l.lostTotal);
        // The first hosts of each list, as many as a client reads (every count stays whole).
        for (const auto& [key, list] : {std::pair{"peer", &l.peers}, std::pair{"lost", &l.lost}})
            for (size_t p = 0; p < list->size() && p < kAnswerPeersMax; ++p)
                if (out.size() + 2 * (*list)[p].size() + 1024 <= kChannelAnswerMax)
                    Line(out, key).Text((*list)[p]);
    }
    return out;
}

// `lines` must be empty or end in a newline, since "end" is added straight after it. Keeping the
// age out of `lines` lets WatchAnswers encode a census once and send it many times with a fresh
// age.
std::string EncodeAnswer(WatchAnswer::Kind kind, double ageSeconds, double intervalSeconds, const std::string& lines)
{
    std::string out;
    // Any kind but Report is headed as a census, so a refusal must go through EncodeRefusal
    // instead.
    Line(out, kind == WatchAnswer::Kind::Report ? "plugcheck/1 report" : "plugcheck/1 census");
    Line(out, "age_s").Real(ageSeconds);
    Line(out, "interval_s").Real(intervalSeconds);
    return out + lines + "end\n";
}

std::string EncodeRefusal(const std::string& why)
{
    std::string out;
    Line(out, "plugcheck/1 refused").Text(why);
    return out + "end\n";
}

std::string EncodeWatchAnswer(const WatchAnswer& a)
{
    // Refused is handled first because it has no age, interval or lines to send.
    if (a.kind == WatchAnswer::Kind::Refused)
        return EncodeRefusal(a.refused);
    return EncodeAnswer(a.kind, a.ageSeconds, a.intervalSeconds,
                        a.kind == WatchAnswer::Kind::Report ? EncodeReportLines(a.report, a.routeLink)
                                                            : EncodeCensusLines(a.links, a.windowSeconds));
}

} // namespace cli
