// --format json (--json): one JSON object per run, on one line: a check's, or a listen's at its
// end with the datagrams it kept.
#include "format/JsonReport.h"
#include "format/ReportFormat.h"

namespace cli {
namespace {

class JsonFormat final : public IReportFormat {
public:
    std::string Check(const CheckReport& r) const override
    {
        return DumpWithHeard(CheckFields(r), r.heard, true);
    }

    std::string Heard(const HeardDatagram&) const override { return ""; }

    std::string ListenEnd(const ListenReport& r) const override
    {
        OrderedJson o = OrderedJson::object();
        o["listen_seconds"] = r.seconds;
        o["exit_code"] = r.exitCode;
        o["error"] = ErrorValue(r.error);
        o["heard_total"] = r.heard.Total();
        o["census_datagrams"] = r.censusDatagrams;
        o["dropped"] = r.dropped;
        o["interrupted"] = r.interrupted;
        return DumpWithHeard(o, r.heard, false);
    }

    std::string WatchCensusAnswer(const CensusReport& c) const override { return DumpLine(CensusFields(c)); }

    // Not a format for a watch (the options refuse the two together): one object per run.
    std::string WatchChange(const CheckReport&) const override { return ""; }
    std::string WatchCensus(const CheckReport&, const CensusChange&) const override { return ""; }
};

} // namespace

std::unique_ptr<IReportFormat> MakeJsonFormat()
{
    return std::make_unique<JsonFormat>();
}

} // namespace cli
