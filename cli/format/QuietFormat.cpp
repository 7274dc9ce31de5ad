// --quiet: nothing on standard output, as grep -q; the exit code and stderr tell.
#include "format/ReportFormat.h"

namespace cli {
namespace {

class QuietFormat final : public IReportFormat {
public:
    std::string Check(const CheckReport&) const override { return ""; }
    std::string Heard(const HeardDatagram&) const override { return ""; }
    std::string ListenEnd(const ListenReport&) const override { return ""; }
    std::string WatchChange(const CheckReport&) const override { return ""; }
    std::string WatchCensus(const CheckReport&, const CensusChange&) const override { return ""; }
};

} // namespace

std::unique_ptr<IReportFormat> MakeQuietFormat()
{
    return std::make_unique<QuietFormat>();
}

} // namespace cli
