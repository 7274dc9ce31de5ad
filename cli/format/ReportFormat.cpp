/*
 * Turns the chosen options into one formatter, and a census change into words. CensusText builds a
 * single sentence without time or line end, which TextFormat adds around it, and takes its plurals
 * and time spans from the two local helpers. CensusEventWord gives the same events as fixed words
 * instead. Nothing here keeps state between calls.
 */
#include "format/ReportFormat.h"

#include "format/PrintableText.h"

#include <cmath>

namespace cli {

std::unique_ptr<IReportFormat> MakeReportFormat(const Options& options)
{
    switch (options.format) {
    case Format::Nagios: return MakeNagiosFormat(options.warning, options.critical);
    // Leaves the switch for the return below, so a value outside the enum also gets the text
    // format.
    case Format::Text: break;
    case Format::Quiet: return MakeQuietFormat();
    case Format::Json: return MakeJsonFormat();
    case Format::Ndjson: return MakeNdjsonFormat();
    }
    return MakeTextFormat();
}

const char* CensusEventWord(CensusEvent event)
{
    switch (event) {
    case CensusEvent::Hearing: break;
    case CensusEvent::WrongSegment: return "wrong_segment";
    case CensusEvent::Stranger: return "stranger";
    case CensusEvent::Unheard: return "unheard";
    case CensusEvent::Lost: return "lost";
    }
    return "hearing";
}

namespace {

// "1 other host", "2 other hosts"
std::string Hosts(size_t count, const char* what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// "the last day", "the last 10 min": how far back the census remembers its senders.
std::string Memory(double seconds)
{
    const long s = std::lround(seconds);
    // Zero divides evenly by every unit, so without this it would read "0 days".
    if (s <= 0)
        return "the census memory";
    struct Unit {
        long seconds;
        const char* one;
        const char* many;
    };
    // The largest unit that divides evenly wins, so the order matters: 86400 gives "the last day",
    // 172800 "the last 2 days", and 5400, no whole number of hours, "the last 90 min".
    for (const Unit u : {Unit{86400, "day", " days"}, Unit{3600, "hour", " h"}, Unit{60, "minute", " min"}})
        if (s % u.seconds == 0)
            return s == u.seconds ? std::string("the last ") + u.one : "the last " + std::to_string(s / u.seconds) + u.many;
    return "the last " + std::to_string(s) + " s";
}

} // namespace

std::string CensusText(const CensusChange& c)
{
    const std::string link = c.link.empty() ? std::string("the route's link") : PrintableText(c.link);
    const std::string address = PrintableText(c.address);
    const std::string network = c.network.empty() ? std::string("its own network") : PrintableText(c.network);
    // For the four events returned inside the switch, c.hearing true means the trouble has begun
    // and false that it is over. Hearing is the reverse: there false is the trouble.
    switch (c.event) {
    case CensusEvent::Hearing:
        break;
    case CensusEvent::WrongSegment:
        if (c.hearing)
            return link + ": hears only hosts of other networks (" + std::to_string(c.peersOtherNetworks) + "), none of " +
                   network + ": wrong VLAN, or a wrong address on this host";
        // With no peer of its own network the state has merely ended, so the line must not claim
        // such hosts are back.
        return c.peersOwnNetwork ? link + ": hears hosts of its own network again"
                                 : link + ": no longer hears only hosts of other networks";
    case CensusEvent::Stranger:
        if (c.hearing)
            return link + ": hears a host of another network on " + network + ": " + address;
        return link + ": no longer hears " + address + " of another network";
    case CensusEvent::Unheard:
        if (c.hearing)
            return link + ": no host hears this one (" +
                   (c.censusSenders == 1 ? std::string("1 sends its census") : std::to_string(c.censusSenders) + " send their census") +
                   "): one-way link?";
        // It also ends when no census sender is heard any more: then nobody hears it again.
        return c.heardBy ? link + ": heard again by " + Hosts(c.heardBy, "host")
                         : link + ": no longer hears a host that sends its census";
    case CensusEvent::Lost:
        if (c.hearing)
            return link + ": lost " + address + " (heard within " + Memory(c.memorySeconds) + ", not now)";
        return link + ": " + address + " is back";
    }
    // Reached by Hearing, and by any value the switch does not name.
    if (!c.hearing)
        return link + ": hears no other host within " + std::to_string(std::lround(c.windowSeconds)) + " s";
    return link + ": hears " + Hosts(c.peers, "other host") + " again";
}

} // namespace cli
