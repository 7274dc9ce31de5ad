// --format text: one line per check, one line per datagram heard, nothing else.
#include "format/FromWatchText.h"
#include "format/PrintableText.h"
#include "format/ReportFormat.h"
#include "format/UtcTime.h"

namespace cli {
namespace {

class TextFormat final : public IReportFormat {
public:
    // "Plug", "No echo" or "Socket Error or UnPlug: <reason>", after "<interface>: " on one line per
    // link with several; nothing when no check ran (the reason is on stderr).
    std::string Check(const CheckReport& r) const override
    {
        if (r.status == CheckStatus::CouldNotStart)
            return "";
        const std::string from = FromWatchText(r);
        if (!r.links.empty()) {
            std::string lines; // "eth0: Plug", one per link
            for (const LinkReport& link : r.links)
                lines += PrintableText(link.name) + ": " + Line(link.status, link.error, from);
            return lines;
        }
        return Line(r.status, r.error, from);
    }

    static std::string Line(CheckStatus status, const std::string& error, const std::string& from = "")
    {
        if (status == CheckStatus::NotSent && !error.empty())
            return std::string(VerdictText(status)) + ": " + PrintableText(error) + from + "\n";
        return std::string(VerdictText(status)) + from + "\n";
    }

    // "<address>:<port> <size> bytes: <text>"
    std::string Heard(const HeardDatagram& d) const override
    {
        return d.address + ":" + std::to_string(d.port) + " " + std::to_string(d.bytes.size()) +
               " bytes: " + PrintableText(d.bytes) + "\n";
    }

    std::string ListenEnd(const ListenReport&) const override { return ""; }

    // "eth0 198.51.100.0/24: hears 198.51.100.2 198.51.100.3 within 90 s (from the watch, 3 s ago)",
    // one line per link.
    std::string WatchCensusAnswer(const CensusReport& c) const override
    {
        CheckReport from;
        from.fromWatch = c.fromWatch;
        const std::string tail = " within " + SecondsText(c.windowSeconds) + FromWatchText(from) + "\n";
        std::string lines;
        for (const WatchedLink& link : c.links) {
            std::string line = PrintableText(link.interface.empty() ? "(route)" : link.interface);
            if (!link.network.empty())
                line += " " + PrintableText(link.network);
            line += link.peers.empty() ? ": hears no other host" : ": hears";
            for (const std::string& peer : link.peers)
                line += " " + PrintableText(peer);
            lines += line + tail;
        }
        return lines;
    }

    // "<time> <the check's line>" (each line, with several links): a watch's lines go to logs,
    // where the time matters.
    std::string WatchChange(const CheckReport& r) const override
    {
        const std::string time = r.time ? Rfc3339Utc(*r.time) + " " : std::string();
        const std::string lines = Check(r);
        std::string out;
        for (size_t start = 0; start < lines.size();) {
            const size_t end = lines.find('\n', start) + 1;
            out += time + lines.substr(start, end - start);
            start = end;
        }
        return out;
    }

    // "<time> eth0: hears no other host within 90 s", "<time> eth0: lost 198.51.100.9 (...)": CensusText
    std::string WatchCensus(const CheckReport&, const CensusChange& c) const override
    {
        return Rfc3339Utc(c.time) + " " + CensusText(c) + "\n";
    }
};

} // namespace

std::unique_ptr<IReportFormat> MakeTextFormat()
{
    return std::make_unique<TextFormat>();
}

} // namespace cli
