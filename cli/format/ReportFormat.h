#pragma once
// An output format: how each kind of report becomes the text written to standard output. The
// program picks one formatter from the options and never asks which one it has.
#include "CliOptions.h"
#include "CliReport.h"

#include <memory>
#include <string>

namespace cli {

class IReportFormat {
public:
    virtual ~IReportFormat() = default;
    // A check's one report, also when it could not start. "" when the format prints none.
    virtual std::string Check(const CheckReport& report) const = 0;
    // A datagram as a listen hears it, written at once. "" when the format keeps it for the end.
    virtual std::string Heard(const HeardDatagram& datagram) const = 0;
    // The end of a listen, also when it could not start. "" when the format has no summary.
    virtual std::string ListenEnd(const ListenReport& report) const = 0;
    // A watch's check whose verdict differs from the one before (or its first).
    virtual std::string WatchChange(const CheckReport& report) const = 0;
    // A watched link whose census found a change (CensusEvent): it stopped hearing other hosts,
    // or hears them again, and the rest; `check` is the check that found it. "" when the format
    // does not report it.
    virtual std::string WatchCensus(const CheckReport& check, const CensusChange& change) const = 0;
    // A listen on a host whose watch holds the port: the watch's census of each link (who is heard
    // on it). "" when the format does not report it.
    virtual std::string WatchCensusAnswer(const CensusReport&) const { return ""; }
    // The exit code of a check: its status's, unless the format judges more (thresholds).
    virtual int CheckExitCode(const CheckReport& report) const { return ExitCode(report.status); }
};

// The formatter the options ask for (the plugin line takes their thresholds).
std::unique_ptr<IReportFormat> MakeReportFormat(const Options& options);

// A census change in words, without time or state: "eth0: hears no other host within 90 s",
// "eth0: hears 2 other hosts again", "eth0: lost 198.51.100.9 (heard within the last day, not
// now)", and a line for each other event and its end.
std::string CensusText(const CensusChange& change);

// The stable word for a census event: "hearing", "wrong_segment", "stranger", "unheard", "lost".
const char* CensusEventWord(CensusEvent event);

// The formats, one file each.
std::unique_ptr<IReportFormat> MakeTextFormat();
std::unique_ptr<IReportFormat> MakeQuietFormat();
std::unique_ptr<IReportFormat> MakeJsonFormat();
std::unique_ptr<IReportFormat> MakeNdjsonFormat();
std::unique_ptr<IReportFormat> MakeNagiosFormat(std::optional<ThresholdRange> warning,
                                                std::optional<ThresholdRange> critical);

} // namespace cli
