/*
 * Maps the chosen format to its formatter, and puts a census change into words for the formats
 * that print it as text.
 */
#include "format/ReportFormat.h"

#include "format/PrintableText.h"

#include <cmath>

namespace cli {

std::unique_ptr<IReportFormat> MakeReportFormat(const Options& options)
{
    switch (options.format) {
    case Format::Nagios: return MakeNagiosFormat(options.warning, options.critical);
    // Text leaves the switch for the return below it, which also gives a value without a case a
    // formatter.
    case Format::Text: break;
    case Format::Quiet: return MakeQuietFormat();
    case Format::Json: return MakeJsonFormat();
    case Format::Ndjson: return MakeNdjsonFormat();
    }
    return MakeTextFormat();
}

std::string CensusText(const CensusChange& c)
{
    const std::string link = c.link.empty() ? std::string("the route's link") : PrintableText(c.link);
    if (!c.hearing)
        return link + ": hears no other host within " + std::to_string(std::lround(c.windowSeconds)) + " s";
    return link + ": hears " + (c.peers == 1 ? std::string("1 other host") : std::to_string(c.peers) + " other hosts") +
           " again";
}

} // namespace cli
