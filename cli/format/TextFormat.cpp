// --format text: one line per check, one line per datagram heard, nothing else.
#include "format/PrintableText.h"
#include "format/ReportFormat.h"
#include "format/UtcTime.h"

namespace cli {
namespace {

class TextFormat final : public IReportFormat {
public:
    // "Plug", "No echo" or "Socket Error or UnPlug: <reason>"; nothing when no check ran (the
    // reason is on stderr).
    std::string Check(const CheckReport& r) const override
    {
        if (r.status == CheckStatus::CouldNotStart)
            return "";
        if (r.status == CheckStatus::NotSent && !r.error.empty())
            return std::string(VerdictText(r.status)) + ": " + PrintableText(r.error) + "\n";
        return std::string(VerdictText(r.status)) + "\n";
    }

    // "<address>:<port> <size> bytes: <text>"
    std::string Heard(const HeardDatagram& d) const override
    {
        return d.address + ":" + std::to_string(d.port) + " " + std::to_string(d.bytes.size()) +
               " bytes: " + PrintableText(d.bytes) + "\n";
    }

    std::string ListenEnd(const ListenReport&) const override { return ""; }

    // "<time> <the check's line>": a watch's lines go to logs, where the time matters.
    std::string WatchChange(const CheckReport& r) const override
    {
        return (r.time ? Rfc3339Utc(*r.time) + " " : std::string()) + Check(r);
    }
};

} // namespace

std::unique_ptr<IReportFormat> MakeTextFormat()
{
    return std::make_unique<TextFormat>();
}

} // namespace cli
